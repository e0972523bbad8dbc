#!/usr/bin/python3
"""The whole relay at once: the real teacher's program under Xvfb shares through a real mosquitto
over wss (the test's CA, a password file, the access list of docs/relay.md), and pupils' pages, as
the program itself serves them, follow through the same broker's ws listener on loopback; all in a
network namespace of the test's own.

Usage: relay-e2e.py ENGINE PROGRAM   (ENGINE: chromium, firefox or webkit)
  A pupil from the start follows a whole run with N = 42 driven by the teacher's keys (F7, F8 to
  the prompt, 42 Enter, F8 to the end), each step as run-42.json has it, shown and said; another
  joins in the middle and holds every step exactly once; the first looks back (PageUp) while the
  teacher goes on and re-joins (End). The teacher's program killed: both pages show and say it is
  gone (its Will) and keep the last step. The program started again shares a new room: the old
  pages stay as they were, and a pupil given the new address follows the new room.
"""
import importlib.util
import json
import os
import re
import signal
import socket
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))

if os.environ.get("RELAY_E2E_NETNS") != str(os.getpid()) and __name__ == "__main__":
    # The broker, the program, its share and the browsers in a network namespace of their own:
    # nothing here is reachable from anywhere else, and it all goes when the test ends.
    os.execvpe("unshare", ["unshare", "--net", "--", "sh", "-c",
                           'ip link set lo up && RELAY_E2E_NETNS=$$ exec "$@"', "sh",
                           sys.executable, os.path.abspath(__file__), *sys.argv[1:]], os.environ)

sys.path.insert(0, os.path.join(HERE, ".."))
from lessontest import relaybroker  # noqa: E402
from lessontest import sharepage as page_test  # noqa: E402
from lessontest.run42 import RUN_FIXTURE  # noqa: E402


def _load(name, file):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


# The page-through-a-broker test's reading of a pupil (the run as the feed has it, what is shown
# and said), and the page-alone test's pupils and waits.
page_relay = _load("share_relay", "share-relay.py")
alone = page_relay.alone
check, until, text_shows = page_test.check, page_test.until, page_test.text_shows
Pupil, says, forget_spoken = alone.Pupil, alone.says, alone.forget_spoken
SHOWN, FEED_SAID, RECORD = page_relay.SHOWN, page_relay.FEED_SAID, page_relay.RECORD
shown, spoken_log, open_page = page_relay.shown, page_relay.spoken_log, page_relay.open_page
GONE, BACK, FOLLOWING = page_relay.GONE, page_relay.BACK, page_test.FOLLOWING

MQTT_PORT, WSS_PORT, WS_PORT = 18883, 18884, 18885
SHARE_PORTS = (8042, 8043)  # the first program's classroom share, the second's
CONNECTED = "Показ идёт через сервер школы"
JOIN_AT = 6  # the fixture's entry at which the second pupil joins


class Watcher:
    """mosquitto_sub on every room: each message as (topic, payload), in the order the broker sent them."""

    def __init__(self):
        self.messages = []
        self.process = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(MQTT_PORT), "-q", "1", "-t", "digit-sum-lesson/#",
             "-F", "%t\t%p"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            topic, _, payload = line.rstrip("\n").partition("\t")
            self.messages.append((topic, json.loads(payload) if payload else None))

    def states(self, base):
        return [payload for topic, payload in list(self.messages) if topic == base + "state"]

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=10)


def wait(what, condition, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        found = condition()
        if found:
            return found
        check(time.monotonic() < deadline, f"not within {timeout} s: {what}")
        time.sleep(0.05)


class Relay:
    """The teacher's program sharing on its own port and through the broker, with its log read whole."""

    def __init__(self, program, folder, display, port, watcher):
        self.folder = folder
        self.teacher = page_test.Teacher(program, port, display, folder)
        self.teacher.arguments = [f"--share-via=wss://{relaybroker.USER}@127.0.0.1:{WSS_PORT}/",
                                  "--password-file=" + relaybroker.password_file(os.path.join(folder, "password")),
                                  "--ca-file=" + os.path.join(folder, "ca.pem")]
        self.mark = len(self.said())
        self.teacher.start()
        wait(f"the program to say {CONNECTED!r}: {self.said()[self.mark:]}", lambda: CONNECTED in self.said()[self.mark:])
        # The room, as the program gives it in the pupils' address it writes once connected.
        rooms = re.findall(r"room=teacher%2F([A-Za-z0-9_-]{12})", self.said()[self.mark:])
        check(rooms, f"no pupils' address said: {self.said()[self.mark:]}")
        self.room = f"teacher/{rooms[-1]}"
        self.base = f"digit-sum-lesson/{self.room}/"
        # The room as published: lesson, run and here, which the watcher has too before any key.
        wait(f"the room {self.base} at the broker", lambda: [
            topic[len(self.base):] for topic, _ in list(watcher.messages) if topic.startswith(self.base)][:3]
            == ["lesson", "run", "presence"])
        # The pupils' page as the program itself serves it, given the broker's pupils' listener.
        self.address = f"http://127.0.0.1:{port}/?" + urllib.parse.urlencode(
            {"broker": f"ws://127.0.0.1:{WS_PORT}/", "room": self.room})

    def said(self):
        try:
            with open(os.path.join(self.folder, "teacher.log"), errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""


def key_of(entry):
    """The teacher's key for the fixture's entry: Start F7, Next F8, the prompt's answer typed."""
    if entry["key"] == "Start":
        return lambda teacher: teacher.press("F7")
    if entry["key"] == "Next":
        return lambda teacher: teacher.press("F8")
    number = entry["key"].removesuffix(" Enter")
    check(entry["key"] == number + " Enter", f"a key the test does not know: {entry['key']}")
    return lambda teacher: teacher.answer(number)


def step(relay, watcher, index):
    """The fixture's entry index pressed on the teacher's program; the state it published is the one
    run-42.json holds for that entry, at its step."""
    entry = RUN_FIXTURE["run"][index]
    before = len(watcher.states(relay.base))
    key_of(entry)(relay.teacher)
    states = wait(f"the state of entry {index} ({entry['key']}) at the broker",
                  lambda: watcher.states(relay.base)[before:], 15)
    check(len(states) == 1, f"entry {index}: one state for one key expected, got {states}")
    check(states[0]["step"] == entry["step"] and states[0]["state"] == entry["state"],
          f"entry {index}: the program published {states[0]}, not run-42.json's {entry}")


def end_to_end(engine, program):
    folder = relaybroker.folder("relay-e2e-")
    try:
        with page_test.teacher_display() as display:
            end_to_end_in(engine, program, folder, display)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def end_to_end_in(engine, program, folder, display):
    broker = relaybroker.start(relaybroker.make(folder, MQTT_PORT, WSS_PORT, WS_PORT),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    watcher, relays = None, []
    try:
        for port in (MQTT_PORT, WSS_PORT, WS_PORT):
            wait(f"the broker on {port}", lambda: listens(broker, port))
        watcher = Watcher()
        relays.append(Relay(program, folder, display, SHARE_PORTS[0], watcher))
        follow(engine, relays, watcher, lambda: Relay(program, folder, display, SHARE_PORTS[1], watcher))
    finally:
        for relay in relays:
            relay.teacher.stop(signal.SIGKILL)
        if watcher:
            watcher.stop()
        broker.kill()
        broker.wait(timeout=10)


def listens(broker, port):
    check(broker.poll() is None, "mosquitto ended")
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def follow(engine, relays, watcher, start_again):
    relay = relays[0]
    last = len(RUN_FIXTURE["run"]) - 1
    with page_test.follower(engine, relay.address) as first:
        first = Pupil(first)
        first.script(RECORD)
        says(first, "the first pupil, following the teacher's room", status=FOLLOWING)
        for index in range(JOIN_AT + 1):
            step(relay, watcher, index)
            shown(first, index, f"the first pupil, entry {index}")
        print(f"{engine}: a pupil follows the real teacher's keys through the broker, each step as recorded")

        with page_test.follower(engine, relay.address) as joiner:
            joiner = Pupil(joiner)
            joiner.script(RECORD)
            shown(joiner, JOIN_AT, "a pupil joins in the middle: the retained run")
            joined = len(spoken_log(joiner)) - 1

            # The first pupil looks back while the teacher goes on, then re-joins.
            first.press(page_test.Keys.PAGE_UP)
            first.press(page_test.Keys.PAGE_UP)
            alone.shows(first, SHOWN[4], "the first pupil looks back", status="Вы смотрите шаг 4 из 6")
            for index in range(JOIN_AT + 1, 10):
                step(relay, watcher, index)
                shown(joiner, index, f"the joiner, entry {index}")
            alone.shows(first, SHOWN[4], "the first pupil still looks back", status="Вы смотрите шаг 4 из 9")
            first.press(page_test.Keys.END)
            alone.shows(first, SHOWN[9], "the first pupil re-joins with End", status=FOLLOWING)
            for index in range(10, last + 1):
                step(relay, watcher, index)
                for pupil in (first, joiner):
                    shown(pupil, index, f"entry {index}")
            print(f"{engine}: a pupil joined in the middle; another looked back and re-joined with End")

            # The joiner holds the run once: each step said once, and every step there to look back at.
            said = [text for text in spoken_log(joiner)[joined:] if text.startswith(("Строка", "Программа закончена"))]
            check(said == FEED_SAID[JOIN_AT:], f"the joiner said {said}, not each step once: {FEED_SAID[JOIN_AT:]}")
            steps = RUN_FIXTURE["run"][-1]["step"] + 1
            for back in range(1, steps):
                joiner.press(page_test.Keys.PAGE_UP)
                says(joiner, f"looking back {back}", status=f"Вы смотрите шаг {steps - back} из {steps}")
            joiner.press(page_test.Keys.END)
            alone.shows(joiner, SHOWN[-1], "the joiner back with the teacher", status=FOLLOWING)
            print(f"{engine}: the joiner said each of its {len(said)} steps once and holds all {steps} of the run")

            # The teacher's program vanishes: the broker gives its Will to both pages.
            for pupil in (first, joiner):
                forget_spoken(pupil)
            relay.teacher.stop(signal.SIGKILL)
            for pupil in (first, joiner):
                says(pupil, "the teacher's program gone", status=GONE, spoken=GONE)
                check(text_shows(pupil.read(), SHOWN[-1]) is None, "the last step is no longer shown")
            print(f"{engine}: the teacher's program killed: both pages show and say it is gone, the last step kept")

            # The program started again shares a room of its own; the old pages keep the old one.
            again = start_again()
            relays.append(again)
            check(again.room != relay.room, f"the program started again shares the old room {relay.room}")
            heard = [len(spoken_log(pupil)) for pupil in (first, joiner)]
            step(again, watcher, 0)
            time.sleep(2)  # time enough for a page that followed the new room to show it
            for pupil, before in zip((first, joiner), heard):
                page = pupil.read()
                check(GONE in page["status"] and text_shows(page, SHOWN[-1]) is None,
                      f"{pupil.name}: the old page changed with the new room: {page['status']!r}")
                check(spoken_log(pupil)[before:] == [], f"the old page said {spoken_log(pupil)[before:]}")
            # The first pupil given the new address follows the new room.
            open_page(first, again.address)
            page_test.until(first, "the new page loads", lambda: None if first.script(
                "return document.readyState === 'complete' && !window.spokenLog") else "the old page still shows")
            first.script(RECORD)
            shown(first, 0, "the new room's first step")
            step(again, watcher, 1)
            shown(first, 1, "the new room's prompt")
            print(f"{engine}: the program started again shares a new room; the old pages kept their last step, "
                  "and the new address follows it")


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("chromium", "firefox", "webkit"):
        sys.exit(__doc__)
    end_to_end(*sys.argv[1:])
    print("passed")
