"""The classroom share without a browser: followers that read the feed over WebSockets as the
page does, the real program on a private X server with the teacher's keys, and an attack on the
share (idle connections, fuzzed requests, a trickled request, a follower that never reads, floods
of frames), for the hostile-client test and the share's benchmarks.

Each address of the loopback network 127.0.0.0/8 is a device of its own to the server: the pupils
each have one (127.1.x.y), the attack's parts theirs (127.0.0.x, and 127.2.x.y for its idle
connections, spread as a network's worth of devices would be). Every connection is to 127.0.0.1;
every loop is bounded in count and time.

`python3 -m lessontest.hostile attack PORT SECONDS SEED` runs the attack alone.
"""
import asyncio
import base64
import errno
import itertools
import json
import os
import random
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

HOST = "127.0.0.1"
ATTACKER = "127.0.0.1"  # the device that opens many feeds; its fuzz and trickles come from it too
PER_ADDRESS = 4  # places one device may take
CLASS = 200  # places in the class
_pupils = itertools.count()


def pupil_address():
    """A new pupil's device: an address of its own, none of the attack's."""
    i = next(_pupils)
    return "127.1.%d.%d" % (i // 250 % 250, 1 + i % 250)
TITLE = "Циклы с условием. Сумма цифр числа."
PROMPT = "Ввод целого числа"


# --- WebSocket, as far as a follower needs it ------------------------------------------------

def _masked_frame(opcode, payload):
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack("!H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack("!Q", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def handshake(path="/feed", key=None):
    key = key or base64.b64encode(os.urandom(16)).decode()
    return (f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode()


class Follower:
    """A pupil's page: keeps every message with the monotonic time it arrived."""

    def __init__(self, port, source=None):
        self.port = port
        self.source = source or pupil_address()
        self.messages = []  # (arrival, parsed JSON), "alive" left out
        self.closed = False
        self.alive = None  # when the server last said it is there
        self.close_frame = None
        self.changed = asyncio.Event()

    async def connect(self, timeout=10):
        self.reader, self.writer = await asyncio.wait_for(
            asyncio.open_connection(HOST, self.port, local_addr=(self.source, 0)), timeout)
        self.writer.write(handshake())
        head = await asyncio.wait_for(self.reader.readuntil(b"\r\n\r\n"), timeout)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise RuntimeError("no upgrade: %r" % head[:200])
        self.task = asyncio.ensure_future(self._read())

    async def _read(self):
        fragments = b""
        try:
            while True:
                b0, b1 = await self.reader.readexactly(2)
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack("!H", await self.reader.readexactly(2))[0]
                elif n == 127:
                    n = struct.unpack("!Q", await self.reader.readexactly(8))[0]
                payload = await self.reader.readexactly(n)
                now = time.monotonic()
                opcode = b0 & 0x0F
                if opcode == 9:
                    self.writer.write(_masked_frame(10, payload))
                elif opcode == 8:
                    self.close_frame = payload
                    break
                elif opcode in (1, 0):
                    fragments += payload
                    if b0 & 0x80:
                        message = json.loads(fragments.decode())
                        fragments = b""
                        if message.get("type") == "alive":
                            self.alive = now
                            continue
                        self.messages.append((now, message))
                        self.changed.set()
        except (asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
        self.closed_at = time.monotonic()
        self.closed = True
        self.changed.set()

    def states(self):
        return [m for m in self.messages if m[1].get("type") == "state"]

    def latest(self):
        for _, m in reversed(self.messages):
            if m.get("type") == "state":
                return m["state"]
            if m.get("type") == "run":
                return m["states"][-1]
        return None

    def close(self):
        if hasattr(self, "task"):
            self.task.cancel()
        if hasattr(self, "writer"):
            self.writer.transport.abort()


async def followers(port, count, source=None):
    """count followers, each from a device of its own unless source is given."""
    # In small batches: the listen queue is short, and a pupil's browser retries anyway.
    them = []
    for start in range(0, count, 20):
        batch = [Follower(port, source) for _ in range(min(20, count - start))]
        await asyncio.gather(*(f.connect() for f in batch))
        them += batch
    deadline = time.monotonic() + 10
    while any(len(f.messages) < 2 for f in them) and time.monotonic() < deadline:
        await asyncio.sleep(0.02)
    return them


async def get(port, path="/", timeout=5, source=None):
    """One plain GET on a fresh connection: the status line and the body's length."""
    reader, writer = await asyncio.wait_for(
        asyncio.open_connection(HOST, port, local_addr=(source or pupil_address(), 0)), timeout)
    try:
        writer.write(f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\nConnection: close\r\n\r\n".encode())
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), timeout)
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        body = await asyncio.wait_for(reader.readexactly(length), timeout)
        return head.split(b"\r\n", 1)[0].decode(errors="replace"), len(body)
    finally:
        writer.transport.abort()


# --- The program on a private X server --------------------------------------------------------

def free_port():
    """A free port below the range the kernel hands out to outgoing connections, so that the
    attack's own thousands of connections (or anyone else's) cannot take it before the program
    listens on it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            low = int(ports.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    rng = random.SystemRandom()
    for _ in range(200):
        port = rng.randrange(max(1024, low - 12000), low)
        # Tried on the loopback addresses only: a port taken on every address is taken there too.
        with socket.socket() as s4, socket.socket(socket.AF_INET6) as s6:
            try:
                s4.bind((HOST, port))
            except OSError:
                continue
            try:
                s6.bind(("::1", port))
            except OSError as error:
                if error.errno != errno.EADDRNOTAVAIL:  # no IPv6 here is no conflict
                    continue
            return port
    raise RuntimeError("no free port")


def vmrss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def sanitized(program):
    """Whether the program is built with AddressSanitizer."""
    libraries = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return "libasan" in libraries


class Teacher:
    """Xvfb, the program sharing on `port`, and its window's keys through xdotool."""

    def __init__(self, program, port, share=True):
        self.work = tempfile.mkdtemp(prefix="share-")
        self.port = port
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        display = b""
        deadline = time.monotonic() + 30
        while not display.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            display += chunk
        os.close(read)
        if not display.strip():
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display.decode().strip(),
                        QT_QPA_PLATFORM="xcb", DBUS_SESSION_BUS_ADDRESS="disabled:",
                        XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        if sanitized(program):
            # AddressSanitizer keeps 256 MB of freed memory by default, which would hide what the
            # program itself keeps.
            self.env["ASAN_OPTIONS"] = ":".join(
                filter(None, [os.environ.get("ASAN_OPTIONS", ""), "quarantine_size_mb=8",
                              "thread_local_quarantine_size_kb=64"]))
        self.log = open(os.path.join(self.work, "app.log"), "wb")
        arguments = [program] + ([f"--share={port}"] if share else [])
        self.app = subprocess.Popen(arguments, env=self.env, stdout=self.log, stderr=self.log)
        self.window = self.find_window(TITLE)
        if not self.window:
            text = self.log_text()
            self.stop()  # no caller will: it has no teacher to stop
            raise RuntimeError("no lesson window: " + text)
        time.sleep(0.3)  # mapped is not yet ready for keys

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.work, "app.log"), errors="replace") as log:
            return log.read()[-3000:]

    def x(self, *arguments, timeout=10):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True,
                              timeout=timeout).stdout

    def find_window(self, title, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for wid in self.x("xdotool", "search", "--onlyvisible", "--class",
                              "^digit-sum-lesson$").split():
                name = subprocess.run(["xprop", "-id", wid, "-notype", "_NET_WM_NAME"],
                                      env=dict(self.env, LC_ALL="C.UTF-8"), capture_output=True,
                                      timeout=10).stdout.decode(errors="replace")
                if f'"{title}"' in name:
                    return wid
            if self.app.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    async def key(self, *keys, window=None):
        """Focuses the window, then presses: the time just before the key's own command."""
        self.x("xdotool", "windowfocus", "--sync", window or self.window)
        t0 = time.monotonic()
        process = await asyncio.create_subprocess_exec("xdotool", "key", "--delay", "30", *keys,
                                                       env=self.env)
        await asyncio.wait_for(process.wait(), 10)
        return t0

    async def answer(self, number):
        prompt = await asyncio.get_running_loop().run_in_executor(
            None, self.find_window, PROMPT, 10)
        if not prompt:
            raise RuntimeError("the prompt did not open")
        await self.key(*list(number), window=prompt)
        return await self.key("Return", window=prompt)

    def rss(self):
        return vmrss_kib(self.app.pid)

    def stop(self):
        for process in (self.app, self.xvfb):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


async def wait_listening(port, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            status, _ = await get(port, "/", 2)
            if " 200 " in status:
                return True
        except (OSError, asyncio.TimeoutError):
            pass
        await asyncio.sleep(0.1)
    return False


async def step(teacher, pupils, keys, bound=5.0, answer=None):
    """Presses keys (or answers the prompt) and waits until every pupil has a new state, up to
    bound seconds: each pupil's delay from the key, or None where none came."""
    before = [len(p.states()) for p in pupils]
    t0 = await (teacher.answer(answer) if answer else teacher.key(*keys))
    deadline = t0 + bound
    while time.monotonic() < deadline:
        if all(len(p.states()) > n for p, n in zip(pupils, before)):
            break
        await asyncio.sleep(0.005)
    await asyncio.sleep(0.05)  # a second message of the same key belongs to it
    delays = []
    for p, n in zip(pupils, before):
        new = p.states()[n:]
        delays.append(new[0][0] - t0 if new else None)
    return delays


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * (len(values) - 1) + 0.5))]


# --- The attack --------------------------------------------------------------------------------

def fuzzed_request(rng):
    """One hostile request, chosen and built by rng alone."""
    kind = rng.randrange(8)
    method = rng.choice(["GET", "POST", "PUT", "DELETE", "OPTIONS", "TRACE", "CONNECT", "PATCH",
                         "HEAD", "BREW", "G\x00T", "get", "X" * rng.randrange(1, 300)])
    path = rng.choice(["/", "/feed", "/follower.js", "/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                       "/follower.js/..", "//", "/?" + "a" * 5000, "/" + "x" * 20000, "*",
                       "http://127.0.0.1/", "/share/index.html", "/index.html", "/feed/../",
                       "/\x01\x7f\xff", "/feed?x=1", "/FOLLOWER.JS", "/follower.css%00.js"])
    if kind == 0:
        return rng.randbytes(rng.randrange(1, 4000))
    if kind == 1:  # an oversized header
        return (f"GET / HTTP/1.1\r\nHost: {HOST}\r\nX-Big: ".encode() + b"a" * rng.choice(
            [17000, 65536, 300000]) + b"\r\n\r\n")
    if kind == 2:  # thousands of headers
        return b"GET / HTTP/1.1\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(3000)) + b"\r\n"
    if kind == 3:  # a random method and path
        return f"{method} {path} HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode(errors="replace")
    if kind == 4:  # a body longer than allowed, or a lie about its length
        return (f"POST /feed HTTP/1.1\r\nHost: {HOST}\r\nContent-Length: "
                f"{rng.choice([10, 10**9, -1, 99999999999999999999])}\r\n\r\n").encode() + b"z" * 20000
    if kind == 5:  # upgrades that are not the feed's
        return handshake(rng.choice(["/", "/follower.js", "/nothing", "/feed/x"])).replace(
            b"Version: 13", rng.choice([b"Version: 13", b"Version: 8", b"Version: x"]))
    if kind == 6:  # the feed, then garbage frames or a huge frame
        return handshake() + rng.choice([
            rng.randbytes(2000),
            b"\x81\xff" + struct.pack("!Q", 2**62) + b"\x00" * 4,
            _masked_frame(1, b"x" * 5000), _masked_frame(2, b"\x00" * 3000),
            b"\x88\x80\x00\x00\x00\x00"])
    return (f"GET / HTTP/{rng.choice(['0.9', '1.0', '1.1', '2.0', '9.9', 'x'])}\r\n"
            f"Transfer-Encoding: chunked\r\n\r\nffffffffffff\r\n").encode()


def _connect(port, source):
    return asyncio.wait_for(asyncio.open_connection(HOST, port, local_addr=(source, 0)), 2)


async def _fuzz(port, rng, count, deadline):
    sent = 0
    while sent < count and time.monotonic() < deadline:
        request = fuzzed_request(rng)
        try:
            reader, writer = await _connect(port, ATTACKER)
            writer.write(request)
            try:
                await asyncio.wait_for(reader.read(65536), 0.5)
            except asyncio.TimeoutError:
                pass
            writer.transport.abort()
        except (OSError, asyncio.TimeoutError):
            pass
        sent += 1
    return sent


async def _idle(port, count, deadline):
    """count connections that say nothing, each re-opened when the server closes it, ten from
    each of many addresses: a network's worth of devices, so that together they reach the whole
    server's bound rather than one address's share."""
    opened = 0

    async def hold(i):
        nonlocal opened
        source = "127.2.%d.%d" % (i // 10 // 250, 1 + i // 10 % 250)
        while time.monotonic() < deadline and opened < count * 10:
            try:
                reader, writer = await _connect(port, source)
                opened += 1
                try:
                    await asyncio.wait_for(reader.read(1), max(0.0, deadline - time.monotonic()))
                except asyncio.TimeoutError:
                    pass
                writer.transport.abort()
            except (OSError, asyncio.TimeoutError):
                pass
            await asyncio.sleep(0.5)  # closed by the server: come back, as an attacker would
    await asyncio.gather(*(hold(i) for i in range(count)))
    return opened


async def _slowloris(port, deadline, source=ATTACKER):
    """A request a byte at a time, and a header that never ends."""
    trickled = 0
    while time.monotonic() < deadline:
        try:
            reader, writer = await _connect(port, source)
            request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"X-a: b\r\n" * 10000
            for byte in request:
                if time.monotonic() >= deadline or writer.transport.is_closing():
                    break
                writer.write(bytes([byte]))
                trickled += 1
                await asyncio.sleep(0.1)
                if reader.at_eof():
                    break
            writer.transport.abort()
        except (OSError, asyncio.TimeoutError):
            await asyncio.sleep(0.2)
    return trickled


def _never_reading(port, source):
    """A follower that takes the feed and never reads a byte of it."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(5)
    s.bind((source, 0))
    s.connect((HOST, port))
    s.sendall(handshake())
    return s


async def _flooder(port, deadline, rng, opcodes, source):
    """A follower that sends frames as fast as it may and reads nothing. Pings alone are
    answered, so its answers pile up at the server; text frames get it closed, so it comes back."""
    frames = 0
    while time.monotonic() < deadline:
        try:
            s = await asyncio.get_running_loop().run_in_executor(None, _never_reading, port,
                                                                 source)
            s.setblocking(False)
            frame = b"".join(_masked_frame(rng.choice(opcodes), b"p" * 100) for _ in range(64))
            while time.monotonic() < deadline:
                try:
                    s.send(frame)
                    frames += 64
                except BlockingIOError:
                    await asyncio.sleep(0.01)
                except OSError:
                    break
                await asyncio.sleep(0)
            s.close()
        except OSError:
            await asyncio.sleep(0.2)
    return frames


async def attack(port, seconds, seed, idle=1000, fuzz=300):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    rng = random.Random(seed)
    deadline = time.monotonic() + seconds
    readers = [_never_reading(port, "127.0.0.4") for _ in range(3)]
    results = await asyncio.gather(_idle(port, idle, deadline), _fuzz(port, rng, fuzz, deadline),
                                   _slowloris(port, deadline), _slowloris(port, deadline, "127.0.0.5"),
                                   _flooder(port, deadline, random.Random(seed + 1), [9], "127.0.0.2"),
                                   _flooder(port, deadline, random.Random(seed + 2), [1, 9],
                                            "127.0.0.3"),
                                   return_exceptions=True)
    for s in readers:
        s.close()
    print("attack (seed %d): %s idle connections opened, %s fuzzed requests, %s and %s bytes "
          "trickled, %s and %s frames flooded" % ((seed,) + tuple(results)), flush=True)


def start_attack(port, seconds, seed):
    """The attack in a process of its own, so that its load is not the followers' event loop's."""
    tests = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return subprocess.Popen([sys.executable, "-m", "lessontest.hostile", "attack", str(port),
                             str(seconds), str(seed)], cwd=tests)


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] != "attack":
        sys.exit("Usage: python3 -m lessontest.hostile attack PORT SECONDS SEED")
    asyncio.run(attack(int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])))
