#!/usr/bin/env python3
"""Prints the classroom share's figures beside its budget: the real program on Xvfb sharing on a
free port of the loopback address, the teacher's keys pressed with xdotool, followers as
WebSocket clients in this process.

(a) from the teacher's key to each follower's receipt of that state, 40 and 200 followers;
(b) the teacher's step with 40 followers against not sharing (share-bench-step, in-process);
(c) the program's memory (VmRSS) at 200 followers against none;
(d) (a) again with 40 followers during an attack (lessontest.hostile's, in another process);
(e) the follower page and everything it loads, raw and gzip -9;
(f) a class of 200 joining within a second, then the teacher's keys, on the loopback address and
    over an emulated classroom Wi-Fi (bench/lossylink.py: VDE in network namespaces, 5 % loss
    and 30 +- 20 ms each way), beside what a ping measures on that link.

Every follower connects from an address of its own, as pupils' devices do. A pupil in (f) loads
the page as Chromium does over HTTP/1.1: the document on one connection; then its stylesheet and
its script, wanted at once, the first on that same connection (kept alive) and the second on a
new one; then the feed on a connection of its own. The page's connections stay open as a
browser keeps them, until the server lets them go.

Usage: share-bench.py PROGRAM SHARE-BENCH-STEP [STEPS]
"""
import asyncio
import os
import random
import re
import signal
import socket
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
# The hostile-client test's followers, teacher and attack; the emulated classroom Wi-Fi.
from lessontest import hostile as share  # noqa: E402
import lossylink as link  # noqa: E402

N = "2147483647"  # ten digits: a long loop to step through
CLASS = 200

# --- Pupils, each from an address of its own ---------------------------------------------------
# A seat is where a pupil connects from: (classroom, group, address) on the emulated link, or
# (None, None, address) on the loopback address.
_loopback_seats = 0


def loopback_seats(count):
    global _loopback_seats
    first, _loopback_seats = _loopback_seats, _loopback_seats + count
    return [(None, None, f"127.0.{1 + i // 250}.{1 + i % 250}") for i in range(first, first + count)]


async def open_from(seat, port, timeout=10):
    classroom, group, address = seat
    if classroom:
        return await link.open_in(classroom, group, address, port, timeout)
    s = socket.socket()
    try:
        s.setblocking(False)
        s.bind((address, 0))
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(s, (share.HOST, port)),
                               timeout)
        return await asyncio.open_connection(sock=s)
    except BaseException:
        s.close()
        raise


class Pupil(share.Follower):
    """The hostile test's follower, connecting from its seat."""

    def __init__(self, seat, port):
        super().__init__(port)
        self.seat = seat

    async def connect(self, timeout=10):
        self.reader, self.writer = await open_from(self.seat, self.port, timeout)
        self.writer.write(share.handshake())
        head = await asyncio.wait_for(self.reader.readuntil(b"\r\n\r\n"), timeout)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError("no upgrade: %r" % head[:200])
        self.task = asyncio.ensure_future(self._read())

    def shown(self):
        """The lesson's text and a step of it have come (any other message is not the page's
        concern here)."""
        kinds = [m.get("type") for _, m in self.messages]
        return "lesson" in kinds and ("run" in kinds[kinds.index("lesson"):] or
                                      "state" in kinds[kinds.index("lesson"):])

    def refused(self):
        return any(m.get("type") == "full" for _, m in self.messages)

    def close(self):
        super().close()
        for connection in getattr(self, "http", []):
            connection.close()


async def followers(seats, port):
    # In small batches, as the hostile test's followers join.
    them = []
    for start in range(0, len(seats), 20):
        batch = [Pupil(seat, port) for seat in seats[start:start + 20]]
        await asyncio.gather(*(f.connect() for f in batch))
        them += batch
    deadline = time.monotonic() + 10
    while any(len(f.messages) < 2 for f in them) and time.monotonic() < deadline:
        await asyncio.sleep(0.02)
    return them


class Connection:
    """One HTTP/1.1 connection from a seat, kept open between requests as a browser keeps it."""

    def __init__(self, seat, port):
        self.seat, self.port = seat, port
        self.writer = None

    async def get(self, path, timeout=10, last=False):
        """One GET, on this connection (opened first if it is not yet): the status line."""
        if not self.writer:
            self.reader, self.writer = await open_from(self.seat, self.port, timeout)
        host = link.TEACHER if self.seat[0] else share.HOST
        close = "Connection: close\r\n" if last else ""
        self.writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n{close}\r\n".encode())
        head = await asyncio.wait_for(self.reader.readuntil(b"\r\n\r\n"), timeout)
        match = re.search(rb"(?i)content-length: *(\d+)", head)
        await asyncio.wait_for(self.reader.readexactly(int(match.group(1)) if match else 0), timeout)
        return head.split(b"\r\n", 1)[0].decode(errors="replace")

    def close(self):
        # Closed, not reset: a lost reset is never sent again, and would keep the server's place.
        if self.writer:
            self.writer.close()
            self.writer = None


async def fetch(seat, port, path, timeout=10):
    """One GET on a connection of its own: the status line."""
    connection = Connection(seat, port)
    try:
        return await connection.get(path, timeout, last=True)
    finally:
        connection.close()


async def load_page(seat, port, page, bound):
    """The page as a browser loads it: the document on one connection; then what it names, all
    wanted at once, the first on that connection (idle again) and each other on a new one, as
    Chromium's HTTP/1.1 does (up to six connections to a host). The connections stay open, as a
    browser keeps them, until the server lets them go. (The seconds to the document, to its files),
    and the connections."""
    t0 = time.monotonic()
    connections = [Connection(seat, port)]
    try:
        await asyncio.wait_for(connections[0].get(page[0]), bound)
        t1 = time.monotonic()
        connections += [Connection(seat, port) for _ in page[2:7]]
        queues = [page[1 + i::len(connections)] for i in range(len(connections))]

        async def on(connection, paths):
            for path in paths:
                await connection.get(path)

        await asyncio.wait_for(asyncio.gather(*(on(c, q) for c, q in zip(connections, queues))),
                               max(0.1, t0 + bound - time.monotonic()))
        return (t1 - t0, time.monotonic() - t1), connections
    except BaseException:
        for connection in connections:
            connection.close()
        raise


async def join(seat, port, page, at, bound=10.0):
    """A pupil opening the page `at` seconds from now: the page as a browser loads it, then the
    feed on a connection of its own, re-joined as the page does (after 1 s, then 2, 4, 5...; 5 s
    when the class is full). The pupil and the seconds until it shows the lesson, or (None,
    None)."""
    await asyncio.sleep(at)
    t0 = time.monotonic()
    deadline = t0 + bound
    try:
        (page_s, files_s), connections = await load_page(seat, port, page, bound)
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
        return None, None
    t2 = time.monotonic()
    retry = 1.0
    while time.monotonic() < deadline:
        pupil = Pupil(seat, port)
        try:
            await pupil.connect(max(0.1, deadline - time.monotonic()))
            while not (pupil.shown() or pupil.closed or pupil.refused()):
                pupil.changed.clear()
                await asyncio.wait_for(pupil.changed.wait(), max(0.0, deadline - time.monotonic()))
            if pupil.shown():
                now = time.monotonic()
                pupil.stages = (page_s, files_s, now - t2)  # the page, its files, the feed
                pupil.http = connections
                return pupil, now - t0
        except (OSError, RuntimeError, asyncio.TimeoutError, asyncio.IncompleteReadError,
                asyncio.LimitOverrunError):
            pass
        pupil.close()
        wait = 5.0 if pupil.refused() else retry
        retry = min(retry * 2, 5.0)
        await asyncio.sleep(min(wait, max(0.0, deadline - time.monotonic())))
    for connection in connections:
        connection.close()
    return None, None


class Keys:
    """Steps the teacher's lesson with F8 (Next: its button shows pressed for Qt's 100 ms before
    it clicks) and PageUp (a step back, at once), keeping each follower's delay per key."""

    def __init__(self, teacher, pupils):
        self.teacher, self.pupils = teacher, pupils
        self.delays = {"F8": [], "Prior": []}
        self.missed = 0

    async def press(self, key, record=True):
        delays = await share.step(self.teacher, self.pupils, [key], bound=5.0)
        if None in delays:
            print("  %s at line %s: %d followers got nothing" % (
                key, (self.pupils[0].latest() or {}).get("line"), delays.count(None)), flush=True)
        if record:
            self.missed += delays.count(None)
            self.delays[key] += [d for d in delays if d is not None]
        await asyncio.sleep(0.1)

    async def ready(self):
        """A run under way, inside the loop."""
        state = self.pupils[0].latest() or {}
        if state.get("running") and not state.get("asking") and state.get("line", 0) >= 7:
            return
        await self.press("F7", record=False)
        for _ in range(10):
            await self.press("F8", record=False)
            if (self.pupils[0].latest() or {}).get("asking"):
                break
        await share.step(self.teacher, self.pupils, [], answer=N)
        await asyncio.sleep(0.1)

    async def run(self, steps):
        await self.ready()
        for i in range(steps):
            if not (self.pupils[0].latest() or {}).get("running"):
                await self.ready()
            await self.press("F8")
            # A step back inside the run (after its end there is none).
            if i % 2 == 1 and (self.pupils[0].latest() or {}).get("running"):
                await self.press("Prior")
                await self.press("F8", record=False)


def figures(delays):
    if not delays:
        return None
    return (share.percentile(delays, 0.5) * 1000, share.percentile(delays, 0.99) * 1000,
            max(delays) * 1000, len(delays))


rows = []


def row(figure, measured, budget="", met=None):
    rows.append((figure, measured, budget, "" if met is None else ("met" if met else "MISSED")))


def latency_rows(label, keys, p50_budget, p99_budget):
    for key, name in (("F8", "F8 (Next)"), ("Prior", "PageUp (back)")):
        f = figures(keys.delays[key])
        if not f:
            row(f"{label}, {name}", "no figures", "", False)
            continue
        p50, p99, worst, count = f
        budget = []
        met = p99 <= p99_budget
        if p50_budget:
            budget.append(f"p50 <= {p50_budget}")
            met = met and p50 <= p50_budget
        budget.append(f"p99 <= {p99_budget} ms")
        row(f"{label}, {name}: p50 / p99 / max",
            f"{p50:.0f} / {p99:.0f} / {worst:.0f} ms ({count})", ", ".join(budget), met)
    if keys.missed:
        row(f"{label}: deliveries missing after 5 s", str(keys.missed), "0", False)


async def page_sizes(port):
    """The page and what it names (stylesheets, scripts, images), as the server sends them."""
    loaded, queue, raw, packed = [], ["/"], 0, 0
    while queue and len(loaded) < 50:
        path = queue.pop(0)
        if path in loaded:
            continue
        loaded.append(path)
        reader, writer = await asyncio.open_connection(share.HOST, port)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: {share.HOST}\r\n\r\n".encode())
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
        length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
        body = await asyncio.wait_for(reader.readexactly(length), 5)
        writer.transport.abort()
        raw += len(body)
        packed += len(subprocess.run(["gzip", "-9", "-c"], input=body, capture_output=True).stdout)
        if path.endswith(("/", ".html", ".css")):
            for name in re.findall(rb'(?:href|src)="([^":#?]+)"|url\(["\']?([^"\')]+)', body):
                name = (name[0] or name[1]).decode()
                if name.startswith("data:"):  # inside the file already (the page's font)
                    continue
                if not name.startswith("/"):
                    name = path.rsplit("/", 1)[0] + "/" + name
                queue.append(name)
    return loaded, raw, packed


async def class_over(program, seats, page, steps, classroom=None):
    """A fresh teacher; the class joins within a second, then follows the teacher's keys: the
    seconds each pupil took to show the lesson (None where it did not), and the keys."""
    port = share.free_port()
    teacher = share.Teacher(classroom.teacher_program(program) if classroom else program, port)
    pupils = []
    try:
        deadline = time.monotonic() + 20
        while True:
            try:
                if " 200 " in await fetch(seats[0], port, "/", 2):
                    break
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                pass
            if time.monotonic() > deadline:
                raise SystemExit("the program does not share: " + teacher.log_text())
            await asyncio.sleep(0.2)
        await asyncio.sleep(1)  # that first page's connection gone
        rng = random.Random(len(seats))
        joined = await asyncio.gather(*(join(seat, port, page, rng.random()) for seat in seats))
        pupils = [p for p, _ in joined if p]
        keys = Keys(teacher, pupils)
        if pupils:
            await keys.run(steps)
        return [t for _, t in joined], keys
    finally:
        for p in pupils:
            p.close()
        teacher.stop()


def class_rows(columns):
    """The class's figures, one column per link: [(figure, [measured...], budget, [met...])]."""
    table = []
    shown = []
    for _, times, _ in columns:
        got = sorted(t for t in times if t is not None)
        within = sum(t <= 3.0 for t in got)
        text = (f"{share.percentile(got, 0.5) * 1000:.0f} / {share.percentile(got, 0.99) * 1000:.0f} / "
                f"{got[-1] * 1000:.0f} ms, {within} in 3 s" if got else "none")
        shown.append((text, within == CLASS))
    table.append((f"{CLASS} joining within 1 s: shown p50 / p99 / max",
                  [t for t, _ in shown], f"all {CLASS} within 3 s", [m for _, m in shown]))
    stages = []
    for _, _, keys in columns:
        got = [p.stages for p in keys.pupils]
        stages.append(" / ".join(f"{share.percentile([g[i] for g in got], 0.5) * 1000:.0f}"
                                 for i in range(3)) + " ms" if got else "")
    table.append(("  of which the page / its files / the feed, p50", stages, "", []))
    for key, name in (("F8", "F8 (Next)"), ("Prior", "PageUp (back)")):
        cells = []
        for _, _, keys in columns:
            f = figures(keys.delays[key])
            cells.append((f"{f[0]:.0f} / {f[1]:.0f} / {f[2]:.0f} ms ({f[3]})", f[1] <= 300) if f
                         else ("no figures", False))
        table.append((f"then {name}: p50 / p99 / max", [c for c, _ in cells], "p99 <= 300 ms",
                      [m for _, m in cells]))
    table.append(("  deliveries missing after 5 s", [str(k.missed) for _, _, k in columns], "0",
                  [k.missed == 0 for _, _, k in columns]))
    return table


async def bench(program, step_bench, steps):
    # A bench stopped with SIGTERM ends as one stopped with Ctrl+C: through its clean-up.
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, asyncio.current_task().cancel)

    load = os.getloadavg()[0]
    print(f"machine: {os.cpu_count()} cores, load average {load:.1f}; {steps} steps per figure",
          flush=True)

    # Sharing, no follower yet; then 40; then 200.
    port = share.free_port()
    teacher = share.Teacher(program, port)
    try:
        if not await share.wait_listening(port):
            raise SystemExit("the program does not share: " + teacher.log_text())
        loaded, raw, packed = await page_sizes(port)
        # One follower through a run first, so that the memory compared below differs only by
        # the followers.
        pupils = await followers(loopback_seats(1), port)
        await Keys(teacher, pupils).run(steps)
        await asyncio.sleep(1)
        rss1 = teacher.rss()
        pupils += await followers(loopback_seats(39), port)
        print("40 followers", flush=True)
        keys = Keys(teacher, pupils)
        await keys.run(steps)
        latency_rows("40 followers", keys, 50, 300)
        pupils += await followers(loopback_seats(160), port)
        print(f"{len(pupils)} followers", flush=True)
        if sum(len(p.messages) >= 2 for p in pupils) != 200:
            row("200 followers joined", str(sum(len(p.messages) >= 2 for p in pupils)), "200",
                False)
        keys = Keys(teacher, pupils)
        await keys.run(steps)
        latency_rows("200 followers", keys, None, 1000)
        await asyncio.sleep(1)
        rss200 = teacher.rss()
        for p in pupils:
            p.close()

        # The step, in-process on the same X server.
        print("the teacher's step, shared and not", flush=True)
        out = subprocess.run([step_bench], env=dict(teacher.env, QT_LOGGING_RULES="qt.qpa.*=false"),
                             capture_output=True, text=True, timeout=300).stdout
    finally:
        teacher.stop()

    values = {m.group(1): m.group(2) for m in re.finditer(r"^(\w+) (.*)$", out, re.M)}

    def field(line, name):
        match = re.search(rf"{name} ([-\d.]+)", values.get(line, ""))
        return float(match.group(1)) if match else float("nan")

    ratio = field("STEP_RATIO", "median")
    row("Step: not shared / shared, none / 40 (median)",
        f"{field('STEP_OFF', 'median_us'):.0f} / {field('STEP_ALONE', 'median_us'):.0f} / "
        f"{field('STEP_ON', 'median_us'):.0f} us", "", None)
    row("Step with 40 followers / not shared",
        f"{ratio:.3f} ({field('STEP_RATIO', 'min'):.2f}..{field('STEP_RATIO', 'max'):.2f})",
        "<= 1.05", ratio <= 1.05)
    row("  of which the state's JSON, per step", f"{field('FEED_STATE', 'median_us'):.1f} us", "",
        None)
    row("DoStep to each of 40 followers: p50 / p99 / max",
        f"{field('DOSTEP_TO_FOLLOWER', 'p50_ms'):.1f} / {field('DOSTEP_TO_FOLLOWER', 'p99_ms'):.1f}"
        f" / {field('DOSTEP_TO_FOLLOWER', 'max_ms'):.1f} ms", "", None)
    growth = (rss200 - rss1) / 1024
    row("VmRSS sharing, after a run: 1 follower / 200",
        f"{rss1 / 1024:.1f} / {rss200 / 1024:.1f} MB", "", None)
    row("VmRSS growth at 200 followers", f"{growth:.1f} MB", "<= 5 MB", growth <= 5)

    # Under attack.
    port = share.free_port()
    teacher = share.Teacher(program, port)
    attacker = None
    try:
        if not await share.wait_listening(port):
            raise SystemExit("the program does not share: " + teacher.log_text())
        pupils = await followers(loopback_seats(40), port)
        rss_before = teacher.rss()
        seed = int(time.time()) % 100000
        attacker = share.start_attack(port, 25 + steps * 2, seed)
        await asyncio.sleep(3)
        print(f"40 followers under attack (seed {seed})", flush=True)
        keys = Keys(teacher, pupils)
        await keys.run(steps)
        rss_attack = teacher.rss()
        latency_rows("Under attack, 40 followers", keys, 50, 300)
        row("VmRSS before / during the attack", f"{rss_before / 1024:.1f} / {rss_attack / 1024:.1f} MB",
            "", None)
        dropped = sum(p.closed for p in pupils)
        row("Real followers dropped by the attack", str(dropped), "0", dropped == 0)
        attacker.kill()
        attacker.wait()
    finally:
        if attacker and attacker.poll() is None:
            attacker.kill()
            attacker.wait()
        teacher.stop()

    # The class, on the loopback address and over the emulated Wi-Fi.
    columns, links = [], []
    print(f"a class of {CLASS} joining on the loopback address", flush=True)
    times, keys = await class_over(program, loopback_seats(CLASS), loaded, steps)
    columns.append(("loopback", times, keys))
    why = link.missing()
    for name, loss, delay in (("VDE, no loss", "0", "0"), ("lossy Wi-Fi", "5", "30+20")):
        if why:
            links.append(f"{name}: not measured: {why}")
            continue
        try:
            with link.Classroom(groups=10, per_group=CLASS // 10, loss=loss, delay=delay) as room:
                measured = link.link_figures(*room.ping(200))
                print(f"a class of {CLASS} joining over {name} ({measured})", flush=True)
                times, keys = await class_over(program, [(room, g, a) for g, a in room.pupils()],
                                               loaded, steps, room)
        except (OSError, RuntimeError) as error:
            links.append(f"{name}: not measured: {error}")
            continue
        columns.append((name, times, keys))
        links.append(f"{name}: 10 namespaces of {CLASS // 10} pupils, each behind its wirefilter" +
                     (f" -l {loss} -d {delay}" if loss != "0" else " passing everything") +
                     f"; {measured}")

    row("Follower page: " + " ".join(loaded), f"{raw} B raw, {packed} B gzip -9", "<= 100 KB gzip",
        packed <= 100 * 1024)
    # What a browser loads: the page and its two files, not the list that compiles them in.
    files = sorted(f for f in os.listdir(os.path.join(here, "..", "share", "page"))
                   if not f.endswith(".qrc"))
    for name in files:
        with open(os.path.join(here, "..", "share", "page", name), "rb") as f:
            data = f.read()
        packed_file = len(subprocess.run(["gzip", "-9", "-c"], input=data,
                                         capture_output=True).stdout)
        row(f"  share/page/{name}", f"{len(data)} B raw, {packed_file} B gzip -9", "", None)

    width = max(len(r[0]) for r in rows)
    print()
    print(f"| {'Figure':<{width}} | {'Measured':<32} | {'Budget':<22} | Result |")
    print(f"|{'-' * (width + 2)}|{'-' * 34}|{'-' * 24}|--------|")
    for figure, measured, budget, met in rows:
        print(f"| {figure:<{width}} | {measured:<32} | {budget:<22} | {met:<6} |")
    table = class_rows(columns)
    names = [c[0] for c in columns]
    widths = [max([len(n)] + [len(r[1][i]) for r in table]) for i, n in enumerate(names)]
    width = max(len(r[0]) for r in table)
    print(f"\nThe class: {CLASS} pupils, each from an address of its own, {steps} steps")
    for line in links:
        print("  " + line)
    if len(columns) > 2:
        print("  (each link keeps its frames in order, as Wi-Fi's retries do: a key's burst to a"
              " group's\n  pupils leaves at the slowest of their delays, not at each one's own)")
    print()
    print(f"| {'Figure':<{width}} | " + " | ".join(f"{n:<{w}}" for n, w in zip(names, widths)) +
          " | Budget                 | Result")
    print(f"|{'-' * (width + 2)}|" + "|".join("-" * (w + 2) for w in widths) +
          f"|{'-' * 24}|--------")
    for figure, cells, budget, met in table:
        print((f"| {figure:<{width}} | " + " | ".join(f"{c:<{w}}" for c, w in zip(cells, widths)) +
               f" | {budget:<22} | " + " / ".join("met" if m else "MISSED" for m in met)).rstrip())
    judged = [r for r in rows if r[3]] + [(r[0], "", "", "met" if all(r[3]) else "MISSED")
                                          for r in table if r[3]]
    print(f"\nSUMMARY: {sum(r[3] == 'met' for r in judged)} of {len(judged)} budgets met "
          f"(load average {load:.1f} at the start, {os.getloadavg()[0]:.1f} at the end)")


if __name__ == "__main__":
    try:
        asyncio.run(bench(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 24))
    except (KeyboardInterrupt, asyncio.CancelledError):
        print("share-bench: stopped; what it started is gone", file=sys.stderr)
        sys.exit(130)
