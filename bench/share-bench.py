#!/usr/bin/env python3
"""Prints the classroom share's figures beside its budget: the real program on Xvfb sharing on a
free port of the loopback address, the teacher's keys pressed with xdotool, followers as
WebSocket clients in this process.

(a) from the teacher's key to each follower's receipt of that state, 40 and 200 followers;
(b) the teacher's step with 40 followers against not sharing (share-bench-step, in-process);
(c) the program's memory (VmRSS) at 200 followers against none;
(d) (a) again with 40 followers during an attack (tests/share-hostile.py's, another process);
(e) the follower page and everything it loads, raw and gzip -9.

Usage: share-bench.py PROGRAM SHARE-BENCH-STEP [STEPS]
"""
import asyncio
import importlib.util
import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
# The hostile-client test's followers, teacher and attack, loaded from its file (its name has a
# dash, so it cannot be imported by name).
hostile_file = importlib.util.spec_from_file_location(
    "share_hostile", os.path.join(here, "..", "tests", "share-hostile.py"))
share = importlib.util.module_from_spec(hostile_file)
hostile_file.loader.exec_module(share)

N = "2147483647"  # ten digits: a long loop to step through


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
                if not name.startswith("/"):
                    name = path.rsplit("/", 1)[0] + "/" + name
                queue.append(name)
    return loaded, raw, packed


async def bench(program, step_bench, steps):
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
        pupils = await share.followers(port, 1)
        await Keys(teacher, pupils).run(steps)
        await asyncio.sleep(1)
        rss1 = teacher.rss()
        pupils += await share.followers(port, 39)
        print("40 followers", flush=True)
        keys = Keys(teacher, pupils)
        await keys.run(steps)
        latency_rows("40 followers", keys, 50, 300)
        pupils += await share.followers(port, 160)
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
        pupils = await share.followers(port, 40)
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
    judged = [r for r in rows if r[3]]
    print(f"\nSUMMARY: {sum(r[3] == 'met' for r in judged)} of {len(judged)} budgets met "
          f"(load average {load:.1f} at the start, {os.getloadavg()[0]:.1f} at the end)")


if __name__ == "__main__":
    asyncio.run(bench(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 24))
