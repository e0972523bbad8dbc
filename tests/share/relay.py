#!/usr/bin/env python3
"""The real program relaying its lesson through mosquitto, in a network namespace of the test's
own: the broker's websocket listener (which Debian 12's mosquitto binds to every address whatever
it is told) is reachable from nowhere else. Each case makes its own CA, server certificate,
password file, access list and broker.

Usage: relay.py CASE PROGRAM
  run        a run with N = 42 by keys: lesson, then run before each state, states in order,
             here; a late subscriber's retained run is whole; a clean stop clears the room
  faults     a wrong password and a broker not there are said, F7/F8 still step the lesson, and
             the room is published whole once the broker lets the teacher in; a CA that did not
             sign the server's certificate is said
  restart    the broker killed and started again: the teacher publishes the room again
  killed     the teacher's program killed: subscribers get its Will, gone
  anonymous  an anonymous client's publish to the room reaches no one, the retained run stays
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest import relaybroker, xserver  # noqa: E402

TITLE = "Циклы с условием. Сумма цифр числа."
PROMPT = "Ввод целого числа"
MQTT_PORT, WSS_PORT = 18883, 18884
CONNECTED = "Показ идёт через сервер школы"
BAD_LOGIN = "Сервер не принял имя пользователя или пароль"
UNREACHABLE = "Сервер школы недоступен: "
BAD_CERTIFICATE = "Сертификат сервера не прошёл проверку"
PASSWORD = relaybroker.PASSWORD


def fail(message):
    raise AssertionError(message)


def wait_for(what, check, seconds=20, fail_quietly=False):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.05)
    if fail_quietly:
        return None
    fail("waited %d s for %s" % (seconds, what))


class Lab:
    """The namespace's broker, X server, teacher and subscribers; all ended by close()."""

    def __init__(self):
        self.dir = relaybroker.folder("relay-")
        self.processes = []
        self.broker = None
        self.teacher = None
        self.make_credentials()

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, *arguments):
        subprocess.run(arguments, check=True, capture_output=True, cwd=self.dir, timeout=60)

    def make_credentials(self):
        relaybroker.make(self.dir, MQTT_PORT, WSS_PORT)

    def set_broker_password(self, password):
        relaybroker.set_password(self.dir, password)

    def password_file(self, password):
        return relaybroker.password_file(self.path("password-" + str(len(os.listdir(self.dir)))),
                                         password)

    def start(self, arguments, **options):
        process = subprocess.Popen(arguments, **options)
        self.processes.append(process)
        return process

    def start_broker(self):
        self.broker = relaybroker.start(self.path("mosquitto.conf"), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.processes.append(self.broker)

        def listening():
            for port in (MQTT_PORT, WSS_PORT):
                try:
                    socket.create_connection(("127.0.0.1", port), 1).close()
                except OSError:
                    return False
            return True
        wait_for("the broker", listening)

    def kill_broker(self):
        self.broker.kill()
        self.broker.wait()

    def subscribe(self, topic="digit-sum-lesson/#", count=None, seconds=None):
        """A subscriber that records every message as (retained, topic, payload)."""
        log = open(self.path("sub-%d" % len(self.processes)), "w+b")
        # -d: its SUBACK said (its other debug lines hold no tab, unlike every message's line);
        # line-buffered, else that line waits in its buffer for the first message.
        arguments = ["stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p", str(MQTT_PORT), "-q", "1", "-t",
                     topic, "-F", "%r\t%t\t%p"]
        if count:
            arguments += ["-C", str(count)]
        if seconds:
            arguments += ["-W", str(seconds)]
        process = self.start(arguments, stdout=log, stderr=subprocess.DEVNULL)
        process.log = log

        def subscribed():
            log.flush()
            log.seek(0)
            return b"received SUBACK" in log.read()
        # Subscribed before the test goes on, however slow the machine: a fixed pause missed the
        # first states under load.
        if not wait_for("mosquitto_sub subscribed", subscribed, fail_quietly=True):
            log.seek(0)
            fail("mosquitto_sub not subscribed in 20 s (%s): %r" % (
                "ended %s" % process.poll() if process.poll() is not None else "running",
                log.read()[-1500:]))
        return process

    @staticmethod
    def messages(subscriber):
        subscriber.log.flush()
        subscriber.log.seek(0)
        got = []
        for line in subscriber.log.read().decode().splitlines():
            if "\t" not in line:
                continue
            retained, topic, payload = line.split("\t", 2)
            got.append((retained == "1", topic, json.loads(payload) if payload else None))
        return got

    def retained(self, base):
        """What a subscriber who comes now gets: the room's retained messages."""
        # The broker sends the retained messages with its SUBACK: once that is seen, until the
        # messages have stopped coming for a while (not -W, whose time runs from the start).
        late = self.subscribe(base + "#")
        count, still = -1, time.monotonic()
        while time.monotonic() - still < 0.5:
            if len(self.messages(late)) != count:
                count, still = len(self.messages(late)), time.monotonic()
            time.sleep(0.05)
        late.kill()
        late.wait(10)
        return {topic[len(base):]: payload for retained, topic, payload in self.messages(late)
                if retained}

    def start_x(self):
        # A display number of its own: with -displayfd every such test's server here takes :0, and
        # two at once share one keymap file, where one loses its keyboard (xserver.py).
        server, display = xserver.start_x_server("-noreset", "-screen", "0", "1280x1024x24",
                                                 "-nolisten", "tcp")
        self.processes.append(server)
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                        DBUS_SESSION_BUS_ADDRESS="disabled:",
                        XDG_CONFIG_HOME=self.path("config"))

    def start_teacher(self, program, password=PASSWORD, ca="ca.pem", port=WSS_PORT):
        self.errors = open(self.path("teacher.log"), "w+b")
        self.teacher = self.start(
            [program, f"--share-via=wss://teacher@127.0.0.1:{port}/",
             "--password-file=" + self.password_file(password), "--ca-file=" + self.path(ca)],
            env=self.env, stdout=self.errors, stderr=self.errors)
        self.window = self.find_window(TITLE)

    def said(self):
        self.errors.flush()
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def wait_said(self, text, seconds=20, after=0):
        return wait_for("the teacher's program to say \"%s\" (it said: %s)" % (text, self.said()),
                        lambda: text in self.said()[after:], seconds)

    def x(self, *arguments):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def find_window(self, title):
        def found():
            for window in self.x("xdotool", "search", "--onlyvisible", "--name",
                                 "^" + title + "$").split():
                return window
            if self.teacher.poll() is not None:
                fail("the teacher's program ended: " + self.said())
            return None
        return wait_for("the window " + title, found)

    def key(self, *keys, window=None):
        self.x("xdotool", "windowfocus", "--sync", window or self.window)
        self.x("xdotool", "key", "--delay", "40", *keys)

    def start_run(self, number="42"):
        """F7, F8 to the prompt, and the number typed into it."""
        self.key("F7", "F8")
        prompt = self.find_window(PROMPT)
        self.key(*list(number), "Return", window=prompt)
        # Closed before the next key: one sent while it is still open goes to a window it blocks.
        wait_for("the prompt closed", lambda: not self.x("xdotool", "search", "--onlyvisible",
                                                         "--name", "^" + PROMPT + "$").split())

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
            process.wait()
        subprocess.run(["rm", "-rf", self.dir])


def room_of(messages):
    topics = {topic.rsplit("/", 1)[0] + "/" for _, topic, _ in messages}
    if len(topics) != 1:
        fail("messages of one room expected, got topics %s" % sorted(topics))
    return topics.pop()


def check_feed(messages):
    """lesson, run, here first; then each state after a run that ends in it; returns the states."""
    kinds = [topic.rsplit("/", 1)[1] for _, topic, _ in messages]
    if kinds[:3] != ["lesson", "run", "presence"] or messages[2][2] != {"version": 1,
                                                                       "type": "here"}:
        fail("lesson, run and here first, got %s" % kinds[:3])
    if len(messages[0][2]["code"]) != 15 or messages[0][2]["cells"] != ["n", "a", "s"]:
        fail("the lesson's 15 lines, got %s" % messages[0][2])
    states = []
    for i, (_, topic, payload) in enumerate(messages):
        if not topic.endswith("/state"):
            continue
        before = messages[i - 1]
        if not before[1].endswith("/run"):
            fail("state %d without the run before it" % payload["step"])
        run = before[2]
        if run["run"] != payload["run"] or len(run["states"]) != payload["step"] + 1 or \
                run["states"][-1] != payload["state"]:
            fail("the run before state %d does not end in it: %s" % (payload["step"], run))
        states.append(payload)
    return states


def press_to_the_end(lab, subscriber, limit=40):
    for _ in range(limit):
        states = [m for m in lab.messages(subscriber) if m[1].endswith("/state")]
        if states and states[-1][2]["change"] == "ended":
            return
        count = len(states)
        lab.key("F8")
        wait_for("a state after F8", lambda: len(
            [m for m in lab.messages(subscriber) if m[1].endswith("/state")]) > count, 10)
    fail("the run did not end in %d steps" % limit)


def room_said(lab):
    """The room in the last pupils' address the teacher's program gave."""
    rooms = re.findall(r"room=teacher%2F([A-Za-z0-9_-]{12})", lab.said())
    if not rooms:
        fail("no pupils' address said: " + lab.said())
    return "digit-sum-lesson/teacher/%s/" % rooms[-1]


def value_of(state, cell):
    return next(c["shown"] for c in state["cells"] if c["name"] == cell)


def case_run(lab, program):
    lab.start_broker()
    watcher = lab.subscribe()
    lab.start_x()
    lab.start_teacher(program)
    lab.wait_said(CONNECTED)
    wait_for("lesson, run and here", lambda: len(lab.messages(watcher)) >= 3)
    lab.start_run("42")
    press_to_the_end(lab, watcher)
    messages = lab.messages(watcher)
    base = room_of(messages)
    states = check_feed(messages)
    # Every step in order: the next index, or the same one for the prompt's answer or the mode.
    steps = [s["step"] for s in states]
    if any(b not in (a, a + 1) for a, b in zip(steps, steps[1:])):
        fail("steps out of order: %s" % steps)
    last = states[-1]["state"]
    sums = [value_of(s["state"], "s") for s in states]
    if "6" not in sums or last["screen"][:2] != ["Введите N: 42", "Сумма цифр = 6"]:
        fail("the run of 42 should end with the sum 6: %s" % last)
    # The address the pupils are given names this room.
    if "room=teacher%2F" + base.split("/")[2] not in lab.said():
        fail("the pupils' address does not name the room %s: %s" % (base, lab.said()))
    # A pupil who comes now gets the whole run: the very states the state messages carried.
    kept = lab.retained(base)
    whole = {}
    for s in states:
        whole[s["step"]] = s["state"]
    if kept.get("run", {}).get("states") != [whole[i] for i in range(len(whole))]:
        fail("the retained run is not the run: %s" % kept.get("run"))
    if kept.get("presence") != {"version": 1, "type": "here"} or "lesson" not in kept:
        fail("retained lesson and here expected: %s" % sorted(kept))
    # F4 stops: gone, then the room's retained topics cleared.
    count = len(lab.messages(watcher))
    lab.key("F4")
    wait_for("gone and the room cleared", lambda: len(lab.messages(watcher)) >= count + 4)
    tail = [(topic[len(base):], payload) for _, topic, payload in lab.messages(watcher)[count:]]
    if tail[:4] != [("presence", {"version": 1, "type": "gone"}), ("lesson", None),
                    ("run", None), ("presence", None)]:
        fail("gone and the clearing expected, got %s" % tail)
    if lab.retained(base):
        fail("the stopped room still holds %s" % sorted(lab.retained(base)))
    print("PASS: lesson, run before each of %d states, here; the late pupil's run whole; "
          "the stop said gone and cleared the room" % len(states))


def case_faults(lab, program):
    lab.start_x()
    # The broker not there yet: said, and the lesson steps on.
    lab.start_teacher(program)
    lab.wait_said(UNREACHABLE)
    lab.wait_said("пробую снова")
    lab.start_run("42")
    lab.key("F8", "F8")
    # It comes: the teacher's program finds it and publishes the run stepped meanwhile.
    lab.start_broker()
    watcher = lab.subscribe()
    lab.wait_said(CONNECTED, seconds=40)
    wait_for("the room published", lambda: len(lab.messages(watcher)) >= 3, 10)
    base = room_of(lab.messages(watcher))
    run = lab.retained(base)["run"]
    if len(run["states"]) < 3 or not run["states"][-1]["running"]:
        fail("the run stepped while the broker was away expected, got %s" % run)
    lab.teacher.kill()
    lab.teacher.wait()

    # A wrong password: said, the lesson steps on, and once the broker takes that password the
    # room is published.
    lab.start_teacher(program, password="not-" + PASSWORD)
    lab.wait_said(BAD_LOGIN)
    lab.start_run("7")
    lab.key("F8")
    lab.set_broker_password("not-" + PASSWORD)
    lab.broker.send_signal(signal.SIGHUP)  # mosquitto reads its password file again
    watcher = lab.subscribe()
    lab.wait_said(CONNECTED, seconds=40)
    base = room_said(lab)
    wait_for("the room published", lambda: len(
        [m for m in lab.messages(watcher) if m[1].startswith(base)]) >= 3, 10)
    run = lab.retained(base)["run"]
    if len(run["states"]) < 2 or not any("7" in l for l in run["states"][-1]["screen"]):
        fail("the run of 7 stepped under the wrong password expected, got %s" % run)
    lab.teacher.kill()
    lab.teacher.wait()

    # A CA that did not sign the server's certificate.
    lab.start_teacher(program, password="not-" + PASSWORD, ca="other-ca.pem")
    lab.wait_said(BAD_CERTIFICATE)
    lab.start_run("5")  # the prompt came: F7 and F8 reached the lesson
    print("PASS: the broker away, the wrong password and a foreign certificate are said; the lesson "
          "steps on and is published once the broker lets the teacher in")


def case_restart(lab, program):
    lab.start_broker()
    lab.start_x()
    lab.start_teacher(program)
    lab.wait_said(CONNECTED)
    watcher = lab.subscribe()
    lab.start_run("42")
    lab.key("F8")
    wait_for("a state", lambda: any(m[1].endswith("/state") for m in lab.messages(watcher)))
    base = room_of(lab.messages(watcher))
    lab.kill_broker()
    mark = len(lab.said())
    lab.wait_said(UNREACHABLE, after=mark)
    lab.key("F8", "F8")  # stepped while the broker is away
    lab.start_broker()   # no persistence: it has forgotten every retained message
    lab.wait_said(CONNECTED, seconds=40, after=mark)
    kept = wait_for("the room published again", lambda: (lambda k: k if "run" in k else None)(
        lab.retained(base)), 10)
    if kept.get("presence") != {"version": 1, "type": "here"} or "lesson" not in kept:
        fail("lesson and here again expected: %s" % sorted(kept))
    if len(kept["run"]["states"]) < 5:
        fail("the whole run, with the steps made while the broker was away, expected: %s"
             % kept["run"])
    print("PASS: after the broker's restart the teacher published lesson, the whole run (%d states) "
          "and here again" % len(kept["run"]["states"]))


def case_killed(lab, program):
    lab.start_broker()
    lab.start_x()
    lab.start_teacher(program)
    lab.wait_said(CONNECTED)
    watcher = lab.subscribe()
    lab.start_run("42")
    wait_for("a state", lambda: any(m[1].endswith("/state") for m in lab.messages(watcher)))
    base = room_of(lab.messages(watcher))
    lab.teacher.send_signal(signal.SIGKILL)
    lab.teacher.wait()
    gone = {"version": 1, "type": "gone"}
    wait_for("gone", lambda: any(t == base + "presence" and p == gone
                                 for _, t, p in lab.messages(watcher)), 10)
    if lab.retained(base).get("presence") != gone:
        fail("a late pupil should learn the teacher is gone: %s" % lab.retained(base))
    print("PASS: the teacher's program killed, its Will said gone to the pupils, and stays")


def case_anonymous(lab, program):
    lab.start_broker()
    lab.start_x()
    lab.start_teacher(program)
    lab.wait_said(CONNECTED)
    watcher = lab.subscribe()
    lab.start_run("42")
    lab.key("F8")
    wait_for("states", lambda: len([m for m in lab.messages(watcher)
                                    if m[1].endswith("/state")]) >= 2)
    base = room_of(lab.messages(watcher))
    before = lab.retained(base)["run"]
    count = len(lab.messages(watcher))
    forged = '{"version":1,"type":"run","run":99,"states":[]}'
    for topic, retained in (("run", ["-r"]), ("state", []), ("presence", ["-r"])):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(MQTT_PORT), "-q", "1",
                        "-t", base + topic, "-m", forged] + retained, timeout=20, check=True)
    time.sleep(1)
    if len(lab.messages(watcher)) != count:
        fail("an anonymous publish reached a subscriber: %s" % lab.messages(watcher)[count:])
    kept = lab.retained(base)
    if kept.get("run") != before or kept.get("presence") != {"version": 1, "type": "here"}:
        fail("the retained room changed by an anonymous publish: %s" % kept)
    print("PASS: an anonymous client's publishes to the room reached no one and changed nothing")


def main():
    case, program = sys.argv[1], sys.argv[2]
    if os.environ.get("RELAY_NETNS") != "1":
        # A network namespace of the test's own, gone with its last process.
        os.environ["RELAY_NETNS"] = "1"
        os.execvp("unshare", ["unshare", "--net", "--", sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    lab = Lab()
    try:
        globals()["case_" + case](lab, program)
    except AssertionError as error:
        print("FAIL:", error)
        if lab.teacher:
            print("the teacher's program said:\n" + lab.said()[-3000:])
        for name in sorted(n for n in os.listdir(lab.dir) if n.startswith("sub-")) + ["mosquitto.log"]:
            with open(lab.path(name), errors="replace") as log:
                print("%s got:\n%s" % (name, log.read()[-1500:]))
        sys.exit(1)
    finally:
        lab.close()


if __name__ == "__main__":
    main()
