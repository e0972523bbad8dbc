#!/usr/bin/python3
"""A pupil's Wi-Fi drops while they follow the real teacher's program, and comes back.

Two network namespaces of the test's own, joined by a veth pair on 10.78.0.0/24: the teacher's
program and its X server in one (10.78.0.1), the pupil's headless Chromium and its driver in the
other (10.78.0.2). The pupil follows a few steps; then the pupil's end of the link goes down for
20 s, with no word to either side. The page says the link is lost and keeps the last step; the
teacher's program lets the pupil go (its connection gone from the kernel's table); the teacher steps
on meanwhile. The link back, the page re-joins by itself at the teacher's current step, the program
has the pupil once again, and the teacher's next step reaches the page.

Usage: share-outage.py PROGRAM   (as root)
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest import sharepage as page  # noqa: E402
from lessontest.run42 import N, RUN_42  # noqa: E402

check, until, shows = page.check, page.until, page.shows

TEACHER, PUPIL = "10.78.0.1", "10.78.0.2"
PORT = 8421  # the program's own first choice: the namespace has nothing else on it
OUTAGE = 20  # seconds the pupil's link is down
PAGE_NOTICES = 8  # the page counts 6 s of silence as a lost link; the server says "alive" every 2 s
SERVER_LETS_GO = 12  # the server lets go after 8 s without a word, looked at every 2 s
# The page's retries are at most 5 s apart, and Chromium itself holds back a new WebSocket by up to
# 5 s after many failed ones (the page's own port and the other ports it may find the teacher on,
# at each retry during the outage).
REJOINS = 12
# Each WebSocket the page opens to its own port: when asked for, when open or closed (the page's
# clock, in seconds), to tell the page's backoff from the browser's.
WATCH_FEED = """
window.feeds = [];
const Original = window.WebSocket;
window.WebSocket = function (address, protocols) {
  const socket = new Original(address, protocols);
  if (new URL(address).port === location.port) {
    const entry = { made: performance.now() / 1000 };
    window.feeds.push(entry);
    socket.addEventListener('open', () => { entry.open = performance.now() / 1000; });
    socket.addEventListener('close', () => { entry.closed = performance.now() / 1000; });
  }
  return socket;
};
window.WebSocket.prototype = Original.prototype;
"""
LOST = "Связь с программой учителя потеряна."
BACK = "Программа учителя снова на связи."


def ip(*arguments):
    subprocess.run(["ip", *arguments], check=True, timeout=30)


def outer(program):
    """Makes the two namespaces and the link, runs the test in the pupil's, and removes them
    however it ends (ctest's timeout sends SIGTERM first)."""
    check(os.geteuid() == 0, "needs root (ip netns add)")
    tag = f"lesson-outage-{os.getpid()}-{random.randrange(1 << 30)}"
    teacher, pupil = f"{tag}-t", f"{tag}-p"
    made = []
    inner = None

    def terminate(number, frame):
        raise SystemExit(128 + number)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, terminate)
    try:
        for namespace in (teacher, pupil):
            ip("netns", "add", namespace)
            made.append(namespace)
            ip("-n", namespace, "link", "set", "lo", "up")
        # Made inside the namespaces: no name of it is ever seen beside another run's.
        ip("-n", teacher, "link", "add", "eth0", "type", "veth", "peer", "name", "wlan0", "netns", pupil)
        ip("-n", teacher, "addr", "add", f"{TEACHER}/24", "dev", "eth0")
        ip("-n", pupil, "addr", "add", f"{PUPIL}/24", "dev", "wlan0")
        ip("-n", teacher, "link", "set", "eth0", "up")
        ip("-n", pupil, "link", "set", "wlan0", "up")
        inner = subprocess.Popen(["ip", "netns", "exec", pupil, sys.executable, os.path.abspath(__file__),
                                  "--pupil", teacher, pupil, program])
        return inner.wait()
    finally:
        if inner and inner.poll() is None:
            inner.terminate()
            try:
                inner.wait(timeout=20)
            except subprocess.TimeoutExpired:
                inner.kill()
                inner.wait()
        for namespace in made:
            subprocess.run(["ip", "netns", "del", namespace])


class Teacher(page.Teacher):
    """The teacher's program in its namespace, with its X server and the keys' xdotool there too;
    the address a pupil opens is its veth's."""

    address = TEACHER

    def __init__(self, program, display, folder, namespace):
        super().__init__(program, PORT, display, folder)
        self.namespace = namespace

    def inside(self, *command):
        return ["ip", "netns", "exec", self.namespace, *command]

    def pupils(self):
        """The pupil's established connections to the program, as the teacher's kernel has them."""
        table = subprocess.run(self.inside("ss", "-Htn", "state", "established",
                                           f"( sport = :{self.port} )"), check=True, stdout=subprocess.PIPE,
                               text=True, timeout=30).stdout
        # Its peer column: 10.78.0.2:PORT, or [::ffff:10.78.0.2]:PORT on a socket of both families.
        return [line for line in table.splitlines()
                if line.split()[-1].rsplit(":", 1)[0].strip("[]").removeprefix("::ffff:") == PUPIL]


def teacher_display(namespace):
    """Xvfb in the teacher's namespace on its abstract socket alone, which is that namespace's own:
    a file socket in /tmp would be everyone's, and an X server in another namespace, seeing the
    number free there, would take its place. -noreset as in lessontest/sharepage.py."""
    read, write = os.pipe()
    server = subprocess.Popen(["ip", "netns", "exec", namespace, "Xvfb", "-displayfd", str(write), "-noreset",
                               "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-nolisten", "unix"],
                              pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    check(number.isdigit(), "Xvfb did not start")
    return server, f":{number}"


def connections(teacher, count, what, timeout):
    """Waits until the teacher's kernel has count connections from the pupil; the seconds it took."""
    start = time.monotonic()
    while True:
        found = teacher.pupils()
        if len(found) == count:
            return time.monotonic() - start
        check(time.monotonic() - start < timeout, f"{what}: {len(found)} connections from the pupil: {found}")
        time.sleep(0.1)


def said(pupil, message):
    return any(message in spoken for spoken in pupil.read()["spoken"])


def lesson(program, teacher_namespace, pupil_namespace):
    with tempfile.TemporaryDirectory(prefix="share-outage-") as folder:
        server, display = teacher_display(teacher_namespace)
        teacher = Teacher(program, display, folder, teacher_namespace)
        try:
            teacher.start()
            with page.follower("chromium", f"http://{TEACHER}:{PORT}/") as pupil:
                follow(teacher, pupil, pupil_namespace)
        finally:
            teacher.stop()
            server.terminate()
            server.wait(timeout=10)


def follow(teacher, pupil, pupil_namespace):
    shows(pupil, page.IDLE, "the teacher's lesson across the link")
    teacher.press("F7")
    shows(pupil, RUN_42[0], "Start")
    teacher.press("F8")
    teacher.answer(N)
    shows(pupil, RUN_42[1], "step 1")
    teacher.press("F8", "F8")
    shows(pupil, RUN_42[3], "step 3")
    # The page's own files came over connections of their own; the browser may keep those a while.
    connections(teacher, 1, "following: the feed alone", 60)
    print(f"chromium at {PUPIL}: follows the teacher at {TEACHER} to step 3, over one connection")

    pupil.script(WATCH_FEED)

    # The Wi-Fi drops: no word reaches either side.
    ip("-n", pupil_namespace, "link", "set", "wlan0", "down")
    down = time.monotonic()
    noticed = let_go = None
    while noticed is None or let_go is None:
        now = time.monotonic() - down
        if noticed is None:
            read = pupil.read()
            if "Программа учителя не отвечает" in read["status"] and said(pupil, LOST):
                noticed = now
                why = page.text_shows(read, RUN_42[3])
                check(why is None, f"the link lost: the last step is not shown: {why}")
        if let_go is None and not teacher.pupils():
            let_go = now
        if noticed is None and now > PAGE_NOTICES:
            read = pupil.read()
            check(False, f"the link down for {now:.1f} s: the page still says {read['status']!r}, "
                  f"its live region {read['spoken'][-2:]}")
        if let_go is None and now > SERVER_LETS_GO:
            check(False, f"the link down for {now:.1f} s: the teacher's program still has {teacher.pupils()}")
        time.sleep(0.1)
    print(f"page noticed: {noticed:.1f} s")
    print(f"server let go: {let_go:.1f} s")
    shows(pupil, RUN_42[3], "the link lost: the last step stays", status="Программа учителя не отвечает")

    teacher.press("F8", "F8")  # the lesson goes on without the pupil
    left = OUTAGE - (time.monotonic() - down)
    check(left > 0, f"the outage's checks took longer than its {OUTAGE} s")
    time.sleep(left)
    check(not teacher.pupils(), f"the link down: a connection from the pupil: {teacher.pupils()}")
    check("Программа учителя не отвечает" in pupil.read()["status"], "the link down: the page says it follows")

    # Back: the page finds the teacher by itself, at the teacher's step now.
    ip("-n", pupil_namespace, "link", "set", "wlan0", "up")
    up = time.monotonic()
    up_page = pupil.script("return performance.now() / 1000")

    def feeds():
        return "; ".join(", ".join(f"{what} {entry[what] - up_page:+.1f} s" for what in ("made", "open", "closed")
                                   if what in entry) for entry in pupil.script("return window.feeds")
                         if entry.get("closed", entry["made"]) >= up_page - 6)

    def current():
        read = pupil.read()
        why = page.text_shows(read, RUN_42[5])
        return None if why is None else f"{why}; the status says {read['status']!r}; its feeds: {feeds()}"
    until(pupil, "the link back: the teacher's current step", current, timeout=REJOINS)
    rejoined = time.monotonic() - up
    print(f"page re-joined: {rejoined:.1f} s (its feeds, from the link's coming back: {feeds()})")
    shows(pupil, RUN_42[5], "the link back", status="снова на связи")
    check(page.FOLLOWING in pupil.read()["status"], f"the link back: the status says {pupil.read()['status']!r}")
    check(said(pupil, BACK), f"the link back: the live region said {pupil.read()['spoken']}")
    connections(teacher, 1, "the link back", 10)
    time.sleep(2.5)  # past a ping of the server's: still the one connection, nothing let go again
    check(len(teacher.pupils()) == 1, f"the link back: connections from the pupil: {teacher.pupils()}")
    print("the teacher's program has the pupil once again, over one connection")

    # What the teacher does next reaches the page.
    teacher.press("F8")
    shows(pupil, RUN_42[6], "the teacher's next step after the link came back", spoken=page.said(RUN_42[6]))
    print("the teacher's next step reached the page")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--pupil":
        lesson(sys.argv[4], sys.argv[2], sys.argv[3])
        print("passed")
    elif len(sys.argv) == 2:
        sys.exit(outer(sys.argv[1]))
    else:
        sys.exit(__doc__)
