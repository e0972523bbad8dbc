#!/usr/bin/python3
"""The follower page through the school's MQTT broker: a real mosquitto (its MQTT listener on
127.0.0.1, its WebSocket listener beside it) in a network namespace of the test's own, a stand-in
for the teacher's program that publishes the relay's messages to it (MQTT 3.1.1, spoken here), the
page served from share/page, and pupils' browsers opened with ?broker=ws://127.0.0.1:PORT/&room=...

Usage: share-relay.py CASE
  chromium, firefox, webkit  two pupils in one engine: a whole run with N = 42, one from its start
                             who looks back and re-joins, one who joins in the middle and holds every
                             step once, said once each; the teacher's program gone (its Will) and
                             back; the broker killed and started again, the pages back by themselves;
                             then addresses the page refuses in words, connecting nowhere
  files                      the page with its MQTT client within 100 KB gzip; the client the very
                             file scripts/refresh-u8-mqtt pins
  served PROGRAM             the real program's share serves the client as vendored, and its page,
                             opened with a broker and a room, follows through the broker
  broker-served ENGINE       the page as the broker's own HTTP listener serves it (http_dir, which
                             names no file's type) loads its client and follows
"""
import contextlib
import functools
import gzip
import hashlib
import http.server
import importlib.util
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
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
# The page's files; SHARE_PAGE_DIR serves others (a copy with a fault put in by hand).
PAGE = os.environ.get("SHARE_PAGE_DIR") or os.path.join(ROOT, "share", "page")

# ---- The page's files ----

LIMIT = 100 * 1024


def need(condition, text):
    if not condition:
        raise AssertionError(text)


def files():
    names = ["index.html", "follower.css", "follower.js", "vendor/u8-mqtt.min.js"]
    sizes = {}
    for name in names:
        with open(os.path.join(PAGE, name), "rb") as file:
            sizes[name] = len(gzip.compress(file.read(), 9))
    total = sum(sizes.values())
    print("gzip -9: " + ", ".join(f"{name} {size} B" for name, size in sizes.items()) + f"; the page {total} B")
    need(total <= LIMIT, f"the page with its MQTT client is {total} B gzip, above {LIMIT}")
    with open(os.path.join(ROOT, "scripts", "refresh-u8-mqtt")) as script:
        pinned = re.search(r'^SHA256 = "([0-9a-f]{64})"', script.read(), re.M).group(1)
    with open(os.path.join(PAGE, "vendor", "u8-mqtt.min.js"), "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    need(digest == pinned, f"share/page/vendor/u8-mqtt.min.js is {digest}, not the pinned {pinned}")
    with open(os.path.join(PAGE, "sharepage.qrc")) as qrc:
        need("<file>vendor/u8-mqtt.min.js</file>" in qrc.read(), "the client is not in the program's resources")
    print("the vendored client is the pinned file, and in the program's resources")



if __name__ == "__main__" and sys.argv[1:] == ["files"]:
    files()  # no browser, no network: before their modules are imported
    print("passed")
    sys.exit(0)

if os.environ.get("SHARE_RELAY_NETNS") != str(os.getpid()) and __name__ == "__main__":
    # The broker, the page's server and the browsers in a network namespace of their own: it goes
    # when the test ends, and nothing here is reachable from anywhere else.
    mapped = [] if os.geteuid() == 0 else ["--map-root-user"]
    os.execvpe("unshare", ["unshare", "--net", *mapped, "--", "sh", "-c",
                           'ip link set lo up && SHARE_RELAY_NETNS=$$ exec "$@"', "sh",
                           sys.executable, os.path.abspath(__file__), *sys.argv[1:]], os.environ)

sys.path.insert(0, os.path.join(HERE, ".."))
from lessontest import sharepage as page_test  # noqa: E402
from lessontest.run42 import ASKING, RUN_42, RUN_FIXTURE  # noqa: E402

check, until, text_shows = page_test.check, page_test.until, page_test.text_shows
FOLLOWING = page_test.FOLLOWING
# The page-alone test's stand-ins and waits: its lesson, its pupils, what they say.
_found = importlib.util.spec_from_file_location("share_page_alone", os.path.join(HERE, "share-page-alone.py"))
alone = importlib.util.module_from_spec(_found)
_found.loader.exec_module(alone)
says, forget_spoken, Pupil = alone.says, alone.forget_spoken, alone.Pupil

MQTT_PORT, WS_PORT, PAGE_PORT = 1883, 9001, 8080
ROOM = "teacher.1/Xq3_-k9ZpA2b"
BASE = f"digit-sum-lesson/{ROOM}/"
BROKER = f"ws://127.0.0.1:{WS_PORT}/"

GONE = "Программа учителя отключилась, показан последний шаг."
BACK = "Программа учителя снова на связи."
LOST = "Нет связи с сервером урока"
LOST_SAID = "Связь с сервером урока потеряна."
RELAY_BACK = "Связь с сервером урока восстановлена."
REFUSED = "Неверный адрес урока:"


def address(broker=BROKER, room=ROOM):
    query = {name: value for name, value in (("broker", broker), ("room", room)) if value is not None}
    return f"http://127.0.0.1:{PAGE_PORT}/index.html?" + urllib.parse.urlencode(query)


# ---- The teacher's feed, from the recorded run ----

def message(kind, **fields):
    return json.dumps({"version": 1, "type": kind, **fields}, ensure_ascii=False).encode()


LESSON = message("lesson", code=alone.LESSON, cells=["n", "a", "s"])


def feed_run():
    """Each recorded step as the teacher publishes it: (run message, state message); the prompt's
    step and its answer share step 1."""
    states, out = [], []
    for entry in RUN_FIXTURE["run"]:
        step, state = entry["step"], entry["state"]
        del states[step:]
        states.append(state)
        change = "asking" if state["asking"] else "step"
        out.append((message("run", run=1, states=states), message("state", run=1, step=step, change=change,
                                                                      state=state)))
    return out


FEED = feed_run()
# The recorded steps in the page's terms: FEED[i] shows SHOWN[i] (the prompt's step is RUN_42's
# step 1 asking).
SHOWN = [ASKING if entry["state"]["asking"] else RUN_42[entry["step"]] for entry in RUN_FIXTURE["run"]]


# ---- A broker ----

class Broker:
    """mosquitto with an MQTT listener on 127.0.0.1 and a WebSocket one (which, in 2.0.11, listens
    on every address of this namespace: its loopback only); its log counts the clients."""

    def __init__(self, folder, http_dir=None):
        self.folder = folder
        self.log = os.path.join(folder, "mosquitto.log")
        self.config = os.path.join(folder, "mosquitto.conf")
        with open(self.config, "w") as config:
            config.write(f"per_listener_settings false\nallow_anonymous true\npersistence false\n"
                         f"log_dest file {self.log}\nlog_type all\nconnection_messages true\n"
                         f"listener {MQTT_PORT} 127.0.0.1\nlistener {WS_PORT}\nprotocol websockets\n"
                         + (f"http_dir {http_dir}\n" if http_dir else ""))
        os.chmod(folder, 0o755)
        self.process = None

    def start(self):
        with open(self.log, "a"):
            pass
        os.chmod(self.log, 0o666)  # mosquitto drops root for its own user
        self.process = subprocess.Popen(["mosquitto", "-c", self.config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        for port in (MQTT_PORT, WS_PORT):
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    check(self.process.poll() is None and time.monotonic() < deadline,
                          f"mosquitto does not listen on {port}: {self.tail()}")
                    time.sleep(0.05)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=10)
        self.process = None

    def tail(self, characters=1500):
        with open(self.log, errors="replace") as log:
            return log.read()[-characters:]

    def clients(self):
        """How many clients have connected so far (the teacher's included)."""
        with open(self.log, errors="replace") as log:
            return len(re.findall(r"New client connected", log.read()))


class Teacher:
    """The teacher's program as the broker sees it: MQTT 3.1.1 over TCP, a retained Will of `gone`
    on presence, and the relay's publications, each QoS 1 and acknowledged before the next."""

    def __init__(self):
        self.connection = None
        self.packet_id = 0

    @staticmethod
    def text(value):
        data = value.encode() if isinstance(value, str) else value
        return struct.pack("!H", len(data)) + data

    def send(self, head, body):
        size, length = len(body), b""
        while True:
            byte, size = size % 128, size // 128
            length += bytes([byte | (0x80 if size else 0)])
            if not size:
                break
        self.connection.sendall(bytes([head]) + length + body)

    def receive(self):
        def exactly(count):
            data = b""
            while len(data) < count:
                chunk = self.connection.recv(count - len(data))
                if not chunk:
                    raise AssertionError("the broker closed the teacher's connection")
                data += chunk
            return data
        head = exactly(1)[0]
        size, shift = 0, 0
        while True:
            byte = exactly(1)[0]
            size |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        return head, exactly(size)

    def connect(self):
        self.connection = socket.create_connection(("127.0.0.1", MQTT_PORT), timeout=10)
        flags = 0x02 | 0x04 | 0x08 | 0x20  # clean session; a Will, QoS 1, retained
        self.send(0x10, b"\x00\x04MQTT\x04" + bytes([flags]) + struct.pack("!H", 0) + self.text("teacher")
                  + self.text(BASE + "presence") + self.text(message("gone")))
        head, body = self.receive()
        check(head >> 4 == 2 and body[1] == 0, f"the broker refused the teacher: {head:#x} {body!r}")
        self.publish("lesson", LESSON, retain=True)

    def publish(self, topic, payload, retain=False):
        self.packet_id = self.packet_id % 65535 + 1
        self.send(0x32 | (1 if retain else 0), self.text(BASE + topic) + struct.pack("!H", self.packet_id) + payload)
        while True:
            head, body = self.receive()
            if head >> 4 == 4 and struct.unpack("!H", body[:2])[0] == self.packet_id:
                return

    def here(self, run):
        self.publish("run", run, retain=True)
        self.publish("presence", message("here"), retain=True)

    def step(self, index):
        run, state = FEED[index]
        self.publish("run", run, retain=True)
        self.publish("state", state)

    def vanish(self):
        """The program gone without a word (a crash, a flat battery): the broker sends its Will."""
        if self.connection:
            self.connection.close()
            self.connection = None


# ---- The page, served ----

@contextlib.contextmanager
def page_server():
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *arguments):
            pass
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PAGE_PORT), functools.partial(Quiet, directory=PAGE))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield
    finally:
        server.shutdown()
        server.server_close()


# Every message the live region is given, kept apart from the page (which keeps its last six).
RECORD = """
if (!window.spokenLog) {
  const speech = document.getElementById('speech');
  window.spokenLog = Array.from(speech.children).map(p => p.textContent);
  new MutationObserver(changes => changes.forEach(change => change.addedNodes.forEach(node => {
    window.spokenLog.push(node.textContent); }))).observe(speech, {childList: true});
}
return window.spokenLog.length;
"""


def spoken_log(pupil):
    return pupil.script("return window.spokenLog || []")


def open_page(pupil, url):
    if pupil.name == "firefox":
        pupil.window.page.command("WebDriver:Navigate", {"url": url})
    else:
        pupil.driver.get(url)


def shown(pupil, index, what, status=FOLLOWING, said=None):
    """The pupil shows the recorded step index, text and picture, and says it (or said) last."""
    said = said or FEED_SAID[index]
    alone.shows(pupil, SHOWN[index], what, status=status)
    until(pupil, f"{what}: said", lambda: None if spoken_log(pupil)[-1:] == [said]
          else f"said last {spoken_log(pupil)[-2:]}")


FEED_SAID = [entry["state"]["said"] for entry in RUN_FIXTURE["run"]]


def relay(engine):
    with tempfile.TemporaryDirectory(prefix="share-relay-") as folder, page_server():
        broker = Broker(folder)
        broker.start()
        teacher = Teacher()
        try:
            follow(engine, broker, teacher)
            refusals(engine, broker)
        finally:
            teacher.vanish()
            broker.kill()


def follow(engine, broker, teacher):
    teacher.connect()
    teacher.here(FEED[0][0])
    with page_test.follower(engine, address()) as first:
        first = Pupil(first)
        first.script(RECORD)
        shown(first, 0, "the first pupil, from the start")
        check(first.script("return performance.getEntriesByType('resource').some(e => /u8-mqtt/.test(e.name))"),
              "the page follows without having loaded its MQTT client")
        for index in range(1, 7):
            teacher.step(index)
            shown(first, index, f"the first pupil, step {index}")
        # The whole run, which the teacher publishes again before every state, is taken once.
        unsubscribed = re.findall(r"Received UNSUBSCRIBE from \S+\n\d+: \t" + re.escape(BASE) + "run\n",
                                  broker.tail(100000))
        check(unsubscribed, "the page keeps its subscription to the whole run: it gets it again at every step")
        print(f"{engine}: a pupil follows the teacher through the broker, each step said, the run taken once")

        with page_test.follower(engine, address()) as joiner:
            joiner = Pupil(joiner)
            joiner.script(RECORD)
            shown(joiner, 6, "a pupil joins in the middle: the retained run")
            joined = len(spoken_log(joiner)) - 1

            # The first pupil looks back while the teacher goes on.
            first.press(page_test.Keys.PAGE_UP)
            first.press(page_test.Keys.PAGE_UP)
            alone.shows(first, SHOWN[4], "the first pupil looks back", status="Вы смотрите шаг 4 из 6")
            for index in range(7, 10):
                teacher.step(index)
                shown(joiner, index, f"the joiner, step {index}")
            alone.shows(first, SHOWN[4], "the first pupil still looks back", status="Вы смотрите шаг 4 из 9")
            first.press(page_test.Keys.END)
            alone.shows(first, SHOWN[9], "the first pupil re-joins with End", status=FOLLOWING)
            print(f"{engine}: a pupil joins in the middle; another looks back and re-joins with End")

            # The teacher's program vanishes: its Will; then it is back.
            teacher.vanish()
            for pupil in (first, joiner):
                says(pupil, "the teacher's program gone", status=GONE, spoken=GONE)
                check(text_shows(pupil.read(), SHOWN[9]) is None, "the last step is no longer shown")
                forget_spoken(pupil)
            teacher.connect()
            teacher.here(FEED[9][0])
            for pupil in (first, joiner):
                says(pupil, "the teacher's program back", status=BACK, spoken=BACK)
                check(FOLLOWING in pupil.status(), f"not following once back: {pupil.status()!r}")
            for index in range(10, 12):
                teacher.step(index)
                for pupil in (first, joiner):
                    shown(pupil, index, f"after the teacher's return, step {index}")
            print(f"{engine}: the teacher's program gone (its Will) and back, shown and said")

            # The broker killed and started again: the pages keep the step, say so, and come back.
            for pupil in (first, joiner):
                forget_spoken(pupil)
            broker.kill()
            teacher.vanish()
            for pupil in (first, joiner):
                says(pupil, "the broker gone", status=LOST, spoken=LOST_SAID, timeout=10)
                check(text_shows(pupil.read(), SHOWN[11]) is None, "the last step is no longer shown")
            time.sleep(2)
            broker.start()
            teacher.connect()
            teacher.here(FEED[11][0])
            for pupil in (first, joiner):
                says(pupil, "the broker back", status=RELAY_BACK, spoken=RELAY_BACK, timeout=25)
                forget_spoken(pupil)
            # The broker silent, its link gone without a close: the page's own pings notice.
            broker.process.send_signal(signal.SIGSTOP)
            try:
                for pupil in (first, joiner):
                    says(pupil, "the broker silent", status=LOST, spoken=LOST_SAID, timeout=12)
            finally:
                broker.process.send_signal(signal.SIGCONT)
            for pupil in (first, joiner):
                says(pupil, "the broker answers again", status=RELAY_BACK, spoken=RELAY_BACK, timeout=25)
            # A link that carries but is quiet (the teacher thinking) is not lost.
            heard = [len(spoken_log(pupil)) for pupil in (first, joiner)]
            time.sleep(8)
            for pupil, before in zip((first, joiner), heard):
                check(RELAY_BACK in pupil.status() and spoken_log(pupil)[before:] == [],
                      f"a quiet link: {pupil.status()!r}, said {spoken_log(pupil)[before:]}")
            for index in range(12, len(FEED)):
                teacher.step(index)
                for pupil in (first, joiner):
                    shown(pupil, index, f"after the broker's restart, step {index}")
            print(f"{engine}: the broker killed and restarted, then silent: the pages came back by themselves "
                  "and follow on")

            # The joiner holds the run once: each step said once, and every step there to look back at.
            said = [text for text in spoken_log(joiner)[joined:] if text.startswith(("Строка", "Программа закончена"))]
            check(said == FEED_SAID[6:], f"the joiner said {said}, not each step once: {FEED_SAID[6:]}")
            steps = len(RUN_42)
            for back in range(1, steps):
                joiner.press(page_test.Keys.PAGE_UP)
                alone.says(joiner, f"looking back {back}", status=f"Вы смотрите шаг {steps - back} из {steps}")
            alone.shows(joiner, RUN_42[0], "the joiner's first step", status=f"Вы смотрите шаг 1 из {steps}")
            joiner.press(page_test.Keys.END)
            alone.shows(joiner, SHOWN[-1], "the joiner back with the teacher", status=FOLLOWING)
            print(f"{engine}: the joiner said each of its {len(said)} steps once and holds all {steps} of the run")
            teacher_back(engine, teacher, (first, joiner))


def teacher_back(engine, teacher, pupils):
    """The teacher's step back, a pause (the same step, stepping by itself no more) and a state
    after a gap: the first said with "Назад.", the second not said, the third not taken."""
    run, state = json.loads(FEED[-2][0]), json.loads(FEED[-2][1])
    teacher.publish("run", FEED[-2][0], retain=True)
    teacher.publish("state", message("state", **{**state, "change": "back"}))
    for pupil in pupils:
        shown(pupil, len(FEED) - 2, "the teacher's step back", said="Назад. " + FEED_SAID[-2])
    heard = [len(spoken_log(pupil)) for pupil in pupils]
    paused = {**state["state"], "automatic": True}
    teacher.publish("run", message("run", run=1, states=run["states"][:-1] + [paused]), retain=True)
    teacher.publish("state", message("state", **{**state, "change": "mode", "state": paused}))
    # A state two steps on, alone: nothing to build it on, so the page waits for the next run.
    teacher.publish("state", message("state", run=1, step=state["step"] + 2, change="step",
                                     state=json.loads(FEED[-1][1])["state"]))
    time.sleep(1.5)
    for pupil, before in zip(pupils, heard):
        alone.shows(pupil, SHOWN[-2], "a pause and a state after a gap", status=FOLLOWING)
        check(spoken_log(pupil)[before:] == [], f"said after a pause and a gap: {spoken_log(pupil)[before:]}")
    teacher.step(len(FEED) - 1)
    for pupil in pupils:
        shown(pupil, len(FEED) - 1, "the teacher's next step after the gap")
    print(f"{engine}: the teacher's step back said with \"Назад.\", a pause not said, a state after a gap "
          "left for the next run")


def served(program):
    """The page from the teacher's own program, given a broker and a room, follows through the
    broker; the program serves the client byte for byte."""
    with tempfile.TemporaryDirectory(prefix="share-relay-") as folder, page_test.sharing(program) as (_, home):
        for name in ("vendor/u8-mqtt.min.js", "follower.js"):
            with urllib.request.urlopen(home + name, timeout=10) as response:
                body, kind = response.read(), response.headers.get("Content-Type", "")
            with open(os.path.join(PAGE, name), "rb") as file:
                check(body == file.read(), f"the program serves another {name}")
            check(kind.startswith("text/javascript"), f"the program serves {name} as {kind!r}")
        broker = Broker(folder)
        broker.start()
        teacher = Teacher()
        try:
            teacher.connect()
            teacher.here(FEED[3][0])
            url = home + "?" + urllib.parse.urlencode({"broker": BROKER, "room": ROOM})
            with page_test.follower("chromium", url) as pupil:
                pupil = Pupil(pupil)
                pupil.script(RECORD)
                shown(pupil, 3, "the program's page, through the broker")
                teacher.step(4)
                shown(pupil, 4, "the program's page, the teacher's next step through the broker")
        finally:
            teacher.vanish()
            broker.kill()
    print("the program serves the MQTT client as vendored; its page follows through the broker")


# Addresses the page refuses: a room that is a pattern or not two levels, a broker not wss:
# (ws: only on loopback), or either missing. 127.0.0.2 reaches this broker too: a page that took
# it would show up in the broker's log.
REFUSALS = [
    ("a room with #", BROKER, "teacher.1/#"),
    ("a room with +", BROKER, "teacher.1/+"),
    ("a room of three levels", BROKER, "teacher.1/Xq3/x"),
    ("a room without the teacher", BROKER, "Xq3_-k9ZpA2b"),
    ("ws: to another host", f"ws://127.0.0.2:{WS_PORT}/", ROOM),
    ("ws: to a named host", f"ws://lesson.example:{WS_PORT}/", ROOM),
    ("http: for a broker", f"http://127.0.0.1:{WS_PORT}/", ROOM),
    ("a broker with a password", f"ws://user:secret@127.0.0.1:{WS_PORT}/", ROOM),
    ("no broker", None, ROOM),
    ("no room", BROKER, None),
]


def refusals(engine, broker):
    with page_test.follower(engine, "about:blank") as pupil:
        pupil = Pupil(pupil)
        for what, url, room in REFUSALS:
            before = broker.clients()
            open_page(pupil, address(url, room))
            alone.says(pupil, what, status=REFUSED)
            time.sleep(1.5)  # time enough for a page that did connect to show in the broker's log
            status = pupil.status()
            check(status.startswith(REFUSED), f"{what}: the status line says {status!r}")
            check(broker.clients() == before, f"{what}: the page connected to the broker: {broker.tail()}")
            loaded = pupil.script("return performance.getEntriesByType('resource').map(e => e.name)")
            check(not any("u8-mqtt" in name for name in loaded), f"{what}: the MQTT client was loaded")
        print(f"{engine}: {len(REFUSALS)} addresses refused in words, none connected to the broker")


def broker_served(engine):
    """The page as the broker's own HTTP listener serves it (mosquitto's http_dir, which names no
    file's type): it loads its client and follows."""
    with tempfile.TemporaryDirectory(prefix="share-relay-") as folder:
        # A copy mosquitto's own user may read: it drops root, and the checkout may be private.
        served = os.path.join(folder, "page")
        shutil.copytree(PAGE, served)
        for where, _, names in os.walk(served):
            os.chmod(where, 0o755)
            for name in names:
                os.chmod(os.path.join(where, name), 0o644)
        broker = Broker(folder, http_dir=served)
        broker.start()
        teacher = Teacher()
        try:
            teacher.connect()
            teacher.here(FEED[0][0])
            url = f"http://127.0.0.1:{WS_PORT}/index.html?" + urllib.parse.urlencode(
                {"broker": BROKER, "room": ROOM})
            with page_test.follower(engine, url) as pupil:
                pupil = Pupil(pupil)
                pupil.script(RECORD)
                shown(pupil, 0, "a pupil on the page the broker serves")
                teacher.step(1)
                shown(pupil, 1, "a pupil on the page the broker serves, the next step")
            print(f"{engine}: the page the broker's own HTTP listener serves follows through it")
        finally:
            teacher.vanish()
            broker.kill()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "broker-served":
        broker_served(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "served":
        served(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] in ("chromium", "firefox", "webkit"):
        relay(sys.argv[1])
    else:
        sys.exit(__doc__)
    print("passed")
