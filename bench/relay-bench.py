#!/usr/bin/env python3
"""Prints the relay's figures beside its budget (docs/performance.md, "Relay"). Debian 13's
mosquitto (from the Debian 13 build root, scripts/build-root) in a network namespace of the
bench's own, where nothing but the loopback address exists; gone with the bench however it ends.

  (a) the real teacher's program stepping every 200 ms (xdotool's F8) through one broker to 1,000
      WebSocket followers (bench/relayload.py): every state to every follower, the delay from
      the teacher's publish (a plain MQTT subscriber's receipt, the broker's first delivery) and
      from the key, the broker's CPU and peak memory, the load generators' CPU;
  (b) an origin and 4 bridged edges, 5,000 followers, 20 states a second from a stand-in that
      publishes the run captured in (a); then 8 edges and 10,000 followers;
  (c) the teacher's step relayed and not (relay-bench-step, in-process);
  (d) the window's event loop while the broker never answers: a port that accepts and says
      nothing, and an address with no route;
  (e) the follower page's files, gzip -9.
Nothing asserted about time.

Usage: relay-bench.py PROGRAM RELAY-BENCH-STEP   (as root)
"""

import array
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import relayload  # the load generators, whose MQTT packets the bench reads too

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LOAD = os.path.join(HERE, "relayload.py")
PASSWORD = "bench-secret"
TITLE = "Циклы с условием. Сумма цифр числа."
PROMPT = "Ввод целого числа"
NUMBER = "2147483647"
MQTT, WSS, WS, SILENT = 1883, 8443, 8080, 8999
PER_PROCESS = 250
ENV = dict(os.environ)


def say(text):
    print(text, flush=True)


def row(what, figure, goal, met):
    mark = "" if met is None else ("  ok" if met else "  OVER")
    say(f"{what:<58} {figure:<44} {goal}{mark}")


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]


def wait_for(what, check, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.05)
    raise RuntimeError("waited %d s for %s" % (seconds, what))


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as file:
            return file.read().strip()
    except OSError:
        return ""


class Probe(threading.Thread):
    """A plain MQTT subscriber to every room on a broker: each message with its receipt time."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(relayload.connect_packet("bench-probe"))
        self.sock.sendall(relayload.subscribe_packet(1, ["digit-sum-lesson/#"]))
        self.messages = []  # (time ns, topic, payload)
        self.lock = threading.Lock()
        self.start()

    def run(self):
        buffer = bytearray()
        while True:
            try:
                data = self.sock.recv(262144)
            except OSError:
                return
            if not data:
                return
            now = time.monotonic_ns()
            buffer += data
            at = 0
            while len(buffer) - at >= 2:
                length, shift, i = 0, 0, at + 1
                while i < len(buffer):
                    byte = buffer[i]
                    length |= (byte & 0x7F) << shift
                    shift += 7
                    i += 1
                    if not byte & 0x80:
                        break
                else:
                    break
                if len(buffer) - i < length:
                    break
                if buffer[at] >> 4 == 3:
                    qos = (buffer[at] >> 1) & 3
                    n = struct.unpack_from("!H", buffer, i)[0]
                    topic = bytes(buffer[i + 2:i + 2 + n]).decode()
                    start = i + 2 + n
                    if qos:
                        try:
                            self.sock.sendall(b"\x40\x02" + bytes(buffer[start:start + 2]))
                        except OSError:
                            return
                        start += 2
                    with self.lock:
                        self.messages.append((now, topic, bytes(buffer[start:i + length]).decode()))
                at = i + length
            del buffer[:at]

    def states(self, since=0):
        with self.lock:
            return [m for m in self.messages[since:] if m[1].endswith("/state")]

    def close(self):
        self.sock.close()


class Lab:
    """Brokers, X server, teacher and load generators in this namespace; all ended by close()."""

    def __init__(self, root):
        # The brokers' files inside the Debian 13 root, where its mosquitto sees them at
        # self.inside(...): the brokers are that root's programs, entered with chroot alone.
        self.root = root
        self.dir = tempfile.mkdtemp(prefix="relay-bench-", dir=os.path.join(root, "tmp"))
        self.processes = []
        self.brokers = {}
        self.run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=Relay bench CA", "-keyout", "ca.key", "-out", "ca.pem")
        self.run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                 "-keyout", "server.key", "-out", "server.csr")
        with open(self.path("san.ext"), "w") as ext:
            ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        self.run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
        with open(self.path("acl"), "w") as acl:
            acl.write("topic read digit-sum-lesson/#\npattern readwrite digit-sum-lesson/%u/#\n")
        subprocess.run(self.in_root("mosquitto_passwd", "-c", "-b", self.inside("passwd"), "teacher",
                                    PASSWORD), check=True, capture_output=True, timeout=60)
        self.password_file = self.path("password")
        with open(os.open(self.password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            file.write(PASSWORD + "\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def inside(self, name):
        return "/" + os.path.relpath(self.path(name), self.root)

    def run(self, *arguments):
        subprocess.run(arguments, check=True, capture_output=True, cwd=self.dir, timeout=120)

    def in_root(self, *arguments):
        return ["chroot", self.root, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                "LANG=C.UTF-8"] + list(arguments)

    def start(self, arguments, **options):
        process = subprocess.Popen(arguments, start_new_session=True, **options)
        self.processes.append(process)
        return process

    def broker(self, name, listeners, bridge=None):
        """Debian 13's mosquitto with the school's bounds (packaging/mosquitto), in the root."""
        conf = self.path(name + ".conf")
        with open(conf, "w") as file:
            file.write(f"""user root
per_listener_settings false
allow_anonymous true
password_file {self.inside("passwd")}
acl_file {self.inside("acl")}
message_size_limit 262144
max_queued_messages 200
max_inflight_messages 20
persistence false
log_dest file {self.inside(name + ".log")}
""")
            for port, kind in listeners:
                # After its listener: before any, it would open a default listener of its own.
                file.write(f"listener {port} 127.0.0.1\nmax_connections 2000\n")
                if kind in ("ws", "wss"):
                    file.write("protocol websockets\n")
                if kind == "wss":
                    file.write(f"certfile {self.inside('server.pem')}\n"
                               f"keyfile {self.inside('server.key')}\n")
            if bridge:
                file.write(f"""connection {name}-bridge
address 127.0.0.1:{bridge}
topic digit-sum-lesson/# in 1
cleansession true
try_private true
bridge_protocol_version mqttv311
keepalive_interval 600
""")
        launcher = self.start(self.in_root("mosquitto", "-c", self.inside(name + ".conf")),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            if launcher.poll() is not None:
                raise RuntimeError("the broker %s ended: %s" % (name, open(self.path(
                    name + ".log")).read()[-2000:] if os.path.exists(self.path(name + ".log")) else ""))
            for port, _ in listeners:
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                except OSError:
                    return None
            return [p for p in [launcher.pid] + descendants(launcher.pid) if comm(p) == "mosquitto"]
        pid = wait_for("the broker " + name, listening, 120)[0]
        self.brokers[name] = pid
        return pid

    def start_x(self):
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        os.close(write)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(read)
        self.env = dict(os.environ, DISPLAY=":" + display.decode().strip(), QT_QPA_PLATFORM="xcb",
                        DBUS_SESSION_BUS_ADDRESS="disabled:", XDG_CONFIG_HOME=self.path("config"),
                        QT_LOGGING_RULES="qt.qpa.*=false")

    def x(self, *arguments):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def find_window(self, title):
        return wait_for("the window " + title, lambda: (self.x(
            "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").split() or [None])[0])

    def key(self, window, *keys):
        self.x("xdotool", "windowfocus", "--sync", window)
        self.x("xdotool", "key", "--delay", "30", *keys)

    def followers(self, port, count, base):
        """count pages in processes of PER_PROCESS; returns them once all are subscribed."""
        crowd = []
        for i in range(0, count, PER_PROCESS):
            out = self.path("pages-%d-%d" % (port, i))
            process = self.start([sys.executable, LOAD, "followers", "127.0.0.1", str(port),
                                  str(min(PER_PROCESS, count - i)), base, out],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            process.out = out
            crowd.append(process)
        ready = 0
        for process in crowd:
            line = process.stdout.readline().split()
            ready += int(line[1]) if line else 0
        return crowd, ready

    @staticmethod
    def collect(crowd):
        """Each page's (arrival times, ids), and the generators' own figures."""
        for process in crowd:
            process.stdin.write("stop\n")
            process.stdin.flush()
        pages, figures = [], []
        for process in crowd:
            figures.append(json.loads(process.stdout.readline()))
            process.wait(60)
            with open(process.out, "rb") as file:
                data = file.read()
            at = 0
            while at < len(data):
                n = struct.unpack_from("!I", data, at)[0]
                at += 4
                times = array.array("q", data[at:at + 8 * n])
                at += 8 * n
                ids = array.array("q", data[at:at + 8 * n])
                at += 8 * n
                pages.append((times, ids))
        return pages, figures

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        if os.environ.get("RELAY_BENCH_KEEP"):
            say("kept: " + self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)


def deliveries(pages, published):
    """Every page's k-th state against the k-th published: (delays in ms, delivered, wrong)."""
    times = [t for t, _ in published]
    ids = [i for _, i in published]
    delays, delivered, wrong = [], 0, 0
    for got, got_ids in pages:
        for k in range(min(len(got), len(times))):
            if got_ids[k] != ids[k]:
                wrong += 1
                continue
            delivered += 1
            delays.append((got[k] - times[k]) / 1e6)
    return delays, delivered, wrong


def generators(figures, seconds):
    cpu = sum(f["cpu_s"] for f in figures)
    busiest = max(f["cpu_s"] for f in figures) / seconds
    return cpu, busiest, sum(f["lost"] for f in figures)


def part_teacher(lab, program, count):
    say(f"\n(a) The real teacher's program, F8 every 200 ms, one broker, {count} WebSocket followers")
    broker = lab.broker("single", [(MQTT, "mqtt"), (WSS, "wss"), (WS, "ws")])
    probe = Probe(MQTT)
    lab.start_x()
    log = open(lab.path("teacher.log"), "w+b")
    teacher = lab.start([program, f"--share-via=wss://teacher@127.0.0.1:{WSS}/",
                         "--password-file=" + lab.password_file, "--ca-file=" + lab.path("ca.pem")],
                        env=lab.env, stdout=log, stderr=log)
    window = lab.find_window(TITLE)
    lesson = wait_for("the room's lesson", lambda: next(
        (m for m in list(probe.messages) if m[1].endswith("/lesson") and m[2]), None))
    base = lesson[1][:-len("lesson")]
    crowd, ready = lab.followers(WS, count, base)
    mark = len(probe.messages)
    cpu_broker, cpu_teacher = cpu_ticks(broker), cpu_ticks(teacher.pid)
    started = time.monotonic()
    keys = []  # the time of each F8 sent
    lab.key(window, "F7", "F8")
    prompt = lab.find_window(PROMPT)
    lab.key(prompt, *list(NUMBER), "Return")
    while True:
        states = probe.states(mark)
        if states and '"change":"ended"' in states[-1][2]:
            break
        if len(keys) > 200:
            raise RuntimeError("the run did not end")
        due = (keys[-1] if keys else time.monotonic_ns()) + 200_000_000
        time.sleep(max(0, (due - time.monotonic_ns()) / 1e9))
        keys.append(time.monotonic_ns())
        # The lesson's window focused each time: the share's window may take the focus.
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "F8"], env=lab.env,
                       timeout=20)
    time.sleep(1)
    seconds = time.monotonic() - started
    ticks = os.sysconf("SC_CLK_TCK")
    broker_cpu = (cpu_ticks(broker) - cpu_broker) / ticks
    teacher_cpu = (cpu_ticks(teacher.pid) - cpu_teacher) / ticks
    pages, figures = lab.collect(crowd)
    states = probe.states(mark)
    published = [(t, relayload.state_id(p.encode()[:64])) for t, _, p in states]
    delays, delivered, wrong = deliveries(pages, published)
    expected = len(published) * count
    # From the key: each state after an F8, against the last F8 before the probe saw it.
    from_key = []
    for t, _, _ in states:
        before = [k for k in keys if k < t]
        if before and t - before[-1] < 200_000_000:
            from_key.append(t - before[-1])
    key_delays = []
    for got, _ in pages:
        for k, (t, _, _) in enumerate(states):
            before = [x for x in keys if x < t]
            if k < len(got) and before and t - before[-1] < 200_000_000:
                key_delays.append((got[k] - before[-1]) / 1e6)
    cpu, busiest, lost = generators(figures, seconds)
    row("Followers subscribed", f"{ready} of {count}", "", ready == count)
    row(f"States delivered ({len(published)} states x {count})",
        f"{delivered} of {expected} (out of order {wrong}, connections lost {lost})",
        "every one", delivered == expected)
    row("Teacher's publish -> follower (p50 / p99 / max)",
        f"{percentile(delays, .5):.1f} / {percentile(delays, .99):.1f} / "
        f"{percentile(delays, 1):.1f} ms", "p99 <= 100 ms", percentile(delays, .99) <= 100)
    row("F8 -> follower (p50 / p99 / max)",
        f"{percentile(key_delays, .5):.1f} / {percentile(key_delays, .99):.1f} / "
        f"{percentile(key_delays, 1):.1f} ms", "", None)
    row("F8 -> the teacher's publish (p50 / max)",
        f"{percentile(from_key, .5) / 1e6:.1f} / {percentile(from_key, 1) / 1e6:.1f} ms", "", None)
    row("Broker CPU / peak memory", f"{broker_cpu:.2f} s in {seconds:.1f} s "
        f"({100 * broker_cpu / seconds:.0f} % of a core) / {peak_kib(broker) / 1024:.1f} MiB", "", None)
    row("Teacher's program CPU", f"{teacher_cpu:.2f} s ({100 * teacher_cpu / seconds:.0f} % of a core)",
        "", None)
    row(f"Load generators' CPU ({len(figures)} processes)", f"{cpu:.2f} s, busiest "
        f"{100 * busiest:.0f} % of a core", "", None)
    # The run as the program published it, for the stand-in of (b).
    capture = lab.path("capture.jsonl")
    with open(capture, "w") as file:
        for _, topic, payload in list(probe.messages):
            if payload:
                file.write(json.dumps([topic, payload]) + "\n")
    probe.close()
    teacher.send_signal(signal.SIGTERM)
    teacher.wait(10)
    return capture, base


def part_edges(lab, capture, base, edges, count, rate=20, seconds=20):
    say(f"\n(b) Origin and {edges} bridged edges, {count} WebSocket followers, {rate} states a second "
        f"for {seconds} s (a stand-in publishing the program's captured run)")
    names = ["origin"] + ["edge%d" % i for i in range(edges)]
    lab.broker("origin", [(MQTT, "mqtt")])
    for i in range(edges):
        lab.broker("edge%d" % i, [(MQTT + 100 + i, "mqtt"), (WS + 100 + i, "ws")], bridge=MQTT)
    pids = [lab.brokers[n] for n in names]
    crowd = []
    ready = 0
    per_edge = count // edges
    for i in range(edges):
        part, got = lab.followers(WS + 100 + i, per_edge, base)
        crowd += part
        ready += got
    out = lab.path("published")
    publisher = lab.start([sys.executable, LOAD, "publisher", "127.0.0.1", str(MQTT), capture,
                           str(rate), str(seconds), out], stdin=subprocess.PIPE,
                          env=dict(os.environ, RELAY_USER="teacher", RELAY_PASSWORD=PASSWORD),
                          stdout=subprocess.PIPE, text=True)
    publisher.stdout.readline()
    time.sleep(2)  # the retained lesson and run have reached every page
    before = [cpu_ticks(p) for p in pids]
    started = time.monotonic()
    publisher.stdin.write("go\n")
    publisher.stdin.flush()
    sent = json.loads(publisher.stdout.readline())
    time.sleep(1.5)
    elapsed = time.monotonic() - started
    ticks = os.sysconf("SC_CLK_TCK")
    used = [(cpu_ticks(p) - b) / ticks for p, b in zip(pids, before)]
    pages, figures = lab.collect(crowd)
    with open(out, "rb") as file:
        data = file.read()
    n = struct.unpack_from("!I", data)[0]
    published = list(zip(array.array("q", data[4:4 + 8 * n]), array.array("q", data[4 + 8 * n:])))
    delays, delivered, wrong = deliveries(pages, published)
    expected = n * len(pages)
    cpu, busiest, lost = generators(figures, elapsed)
    saturated = busiest > 0.9
    goal = 100 if count <= 5000 else 300
    row("Followers subscribed", f"{ready} of {count}", "", ready == count)
    row(f"States delivered ({n} states x {len(pages)})",
        f"{delivered} of {expected} (out of order {wrong}, connections lost {lost})", "every one",
        delivered == expected)
    p99 = percentile(delays, .99)
    row("Stand-in's publish -> follower (p50 / p99 / max)",
        f"{percentile(delays, .5):.1f} / {p99:.1f} / {percentile(delays, 1):.1f} ms"
        + (" (generators saturated)" if saturated else ""), f"p99 <= {goal} ms",
        None if saturated else p99 <= goal)
    row("Stand-in publisher late at most", f"{sent['late_ms']:.1f} ms", "", None)
    row("Origin CPU / peak memory", f"{used[0]:.2f} s in {elapsed:.1f} s / "
        f"{peak_kib(pids[0]) / 1024:.1f} MiB", "", None)
    row("Edges' CPU (each) / peak memory (largest)",
        " ".join(f"{u:.1f}" for u in used[1:]) + f" s / "
        f"{max(peak_kib(p) for p in pids[1:]) / 1024:.1f} MiB", "", None)
    row(f"Load generators' CPU ({len(figures)} processes)", f"{cpu:.1f} s in {elapsed:.1f} s, busiest "
        f"{100 * busiest:.0f} % of a core" + (": SATURATED" if saturated else ""), "", None)
    for process in crowd + [publisher]:
        process.wait(30)
    for name in names:
        os.kill(lab.brokers.pop(name), signal.SIGTERM)
    time.sleep(1)


def part_step(lab, step_bench):
    say("\n(c) The teacher's step relayed through the broker (wss, loopback) and not")
    silent = socket.socket()
    silent.bind(("127.0.0.1", SILENT))
    silent.listen(64)
    held = []

    def accept():  # takes every connection and never says a word
        while True:
            try:
                held.append(silent.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()
    env = dict(lab.env, RELAY_ADDRESS=f"wss://teacher@127.0.0.1:{WSS}/", RELAY_PASSWORD=PASSWORD,
               RELAY_CA=lab.path("ca.pem"),
               RELAY_UNREACHABLE=f"wss://teacher@127.0.0.1:{SILENT}/ wss://teacher@192.0.2.1:443/")
    out = subprocess.run([step_bench], env=env, capture_output=True, text=True, timeout=600).stdout
    silent.close()

    def field(key, name):
        found = re.search(r"^%s .*?\b%s (\S+)" % (key, name), out, re.M)
        return float(found.group(1)) if found else float("nan")
    ratio = field("STEP_RELAY_RATIO", "median")
    row("Step not shared / relayed (median)", f"{field('STEP_OFF', 'median_us'):.0f} / "
        f"{field('STEP_RELAY', 'median_us'):.0f} us", "", None)
    row("Relayed / not (median of 15 rounds, min..max)",
        f"{ratio:.3f} ({field('STEP_RELAY_RATIO', 'min'):.2f}.."
        f"{field('STEP_RELAY_RATIO', 'max'):.2f})", "<= 1.05", ratio <= 1.05)
    say("\n(d) The window's event loop while the broker never answers (10 s each, a step every 200 ms)")
    for line in re.findall(r"^LOOP_UNREACHABLE .*$", out, re.M):
        parts = line.split(" ", 2)
        gap = float(re.search(r"longest_gap_ms (\S+)", line).group(1))
        what = "a port that accepts, says nothing" if f":{SILENT}/" in parts[1] else \
            "an address with no route (192.0.2.1)"
        row("Longest 1 ms timer gap: " + what, f"{gap:.1f} ms; " + " ".join(
            re.findall(r"(ticks \d+|changes \d+)", line)), "<= 50 ms", gap <= 50)
        say("    said: " + re.search(r'said "(.*)"', line).group(1))
    for line in re.findall(r"^STOP_UNREACHABLE .*$", out, re.M):
        say("    stop took " + line.split()[-1] + " ms (" + line.split()[1] + ")")
    if "LOOP_UNREACHABLE" not in out:
        say(out[-3000:])


def part_page():
    say("\n(e) The follower page as served (gzip -9)")
    page = os.path.join(ROOT, "share/page")
    total = 0
    names = [os.path.relpath(os.path.join(d, f), page) for d, _, files in os.walk(page) for f in files]
    for name in sorted(names):
        if name.endswith(".qrc") or name.startswith("vendor/LICENSE"):
            continue
        with open(os.path.join(page, name), "rb") as file:
            data = file.read()
        packed = len(subprocess.run(["gzip", "-9", "-c"], input=data, capture_output=True).stdout)
        total += packed
        row("  share/page/" + name, f"{len(data)} B raw, {packed} B gzip -9", "", None)
    row("Follower page, all its files", f"{total} B gzip -9", "<= 100 KB", total <= 100 * 1024)


def main():
    program, step_bench = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.environ.get("RELAY_BENCH_NETNS") != "1":
        # The root made ready, with its mosquitto, while the network is still there.
        subprocess.run([os.path.join(ROOT, "scripts/build-root"), "--", os.path.join(
            ROOT, "scripts/install-deps"), "--relay-bench"], check=True, env=ENV)
        debian13 = subprocess.run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"],
                                  capture_output=True, text=True).stdout.strip() == "trixie"
        cache = os.environ.get("LESSON_CACHE") or os.path.join(
            os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "digit-sum-lesson")
        os.environ["RELAY_BENCH_ROOT"] = "/" if debian13 else os.path.join(cache, "debian13-root")
        os.environ["RELAY_BENCH_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "--net", "--", sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    import resource
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    load = os.getloadavg()
    say(f"Relay benchmark, {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores, load average "
        f"{load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f} at the start")
    parts = os.environ.get("RELAY_BENCH_PARTS", "abcde")
    lab = Lab(os.environ["RELAY_BENCH_ROOT"])
    try:
        capture, base = None, None
        if "a" in parts or "b" in parts:
            capture, base = part_teacher(lab, program, 1000 if "a" in parts else 10)
        if "c" in parts or "d" in parts:
            part_step(lab, step_bench)
        if "b" in parts:
            os.kill(lab.brokers.pop("single"), signal.SIGTERM)
            time.sleep(1)
            part_edges(lab, capture, base, 4, 5000)
            part_edges(lab, capture, base, 8, 10000)
        if "e" in parts:
            part_page()
    finally:
        lab.close()
    load = os.getloadavg()
    say(f"\nLoad average at the end: {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}")


if __name__ == "__main__":
    main()
