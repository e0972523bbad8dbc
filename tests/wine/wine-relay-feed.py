#!/usr/bin/env python3
"""What wine-relay.sh asks of a subscriber's log (mosquitto_sub -F '%r\t%t\t%p'): the feed's
checks are tests/share/relay.py's own. Exits 0 when the check holds, else says why.

Usage: wine-relay-feed.py CHECK [ARGUMENT...] LOG [LOG]
  opened ROOM      the room's lesson, run and here came first
  holds ROOM       the room's lesson, run and here came, in any order (the retained ones, for a
                   subscriber who may come after the program has published them)
  count            prints how many states came
  last             prints the last state as the pupil's "shows" asks for it: LINE n=.. a=.. s=..
  more COUNT       more than COUNT states came
  shown CELL VALUE a state shows VALUE in CELL
  ended            the last state ends the run
  run ROOM         the whole run of 42: in order, a run before each state, the sum 6
  late ROOM LATE   the late subscriber's retained run is the run's states, with lesson and here
  cleared ROOM     after the last state: gone, then lesson, run and presence cleared
"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "share"))
import relay  # noqa: E402

LINE = re.compile(r"^([01])\t(digit-sum-lesson/[^\t]*)\t(.*)$")


def messages(log, room=None):
    got = []
    with open(log, encoding="utf-8", errors="replace") as file:
        for line in file.read().splitlines():
            match = LINE.match(line)
            if not match:
                continue  # the test's probe
            retained, topic, payload = match.groups()
            if room and not topic.startswith(base(room)):
                continue
            got.append((retained == "1", topic, json.loads(payload) if payload else None))
    return got


def base(room):
    return "digit-sum-lesson/teacher/%s/" % room


def states(got):
    return [payload for _, topic, payload in got if topic.endswith("/state")]


def main():
    check, arguments = sys.argv[1], sys.argv[2:]
    if check == "opened":
        got = messages(arguments[1], arguments[0])
        if len(got) < 3:
            relay.fail("%d messages of the room so far" % len(got))
        relay.check_feed(got[:3])
    elif check == "holds":
        got = {topic[len(base(arguments[0])):]: payload
               for _, topic, payload in messages(arguments[1], arguments[0])}
        if got.get("presence") != {"version": 1, "type": "here"} or "lesson" not in got or \
                not got.get("run", {}).get("states"):
            relay.fail("the room's lesson, run and here expected: %s" % sorted(got))
    elif check == "count":
        print(len(states(messages(arguments[0]))))
    elif check == "last":
        found = states(messages(arguments[0]))
        if not found:
            relay.fail("no state yet")
        state = found[-1]["state"]
        print(" ".join([str(state["line"])] + ["%s=%s" % (c["name"], c["shown"]) for c in state["cells"]]))
    elif check == "more":
        if len(states(messages(arguments[1]))) <= int(arguments[0]):
            relay.fail("no more than %s states" % arguments[0])
    elif check == "shown":
        cell, value = arguments[0], arguments[1]
        if not any(relay.value_of(s["state"], cell) == value for s in states(messages(arguments[2]))):
            relay.fail("no state shows %s = %s" % (cell, value))
    elif check == "ended":
        found = states(messages(arguments[0]))
        if not found or found[-1]["change"] != "ended":
            relay.fail("the run has not ended")
    elif check == "run":
        got = messages(arguments[1])
        if relay.room_of(got) != base(arguments[0]):
            relay.fail("messages of another room than the program said: %s" % relay.room_of(got))
        found = relay.check_feed(got)
        steps = [s["step"] for s in found]
        if any(b not in (a, a + 1) for a, b in zip(steps, steps[1:])):
            relay.fail("steps out of order: %s" % steps)
        last = found[-1]["state"]
        sums = [relay.value_of(s["state"], "s") for s in found]
        if "6" not in sums or last["screen"][:2] != ["Введите N: 42", "Сумма цифр = 6"]:
            relay.fail("the run of 42 should end with the sum 6: %s" % last)
    elif check == "late":
        whole = {s["step"]: s["state"] for s in states(messages(arguments[1], arguments[0]))}
        kept = {topic[len(base(arguments[0])):]: payload
                for retained, topic, payload in messages(arguments[2], arguments[0]) if retained}
        if kept.get("run", {}).get("states") != [whole[i] for i in range(len(whole))]:
            relay.fail("the retained run is not the run: %s" % kept.get("run"))
        if kept.get("presence") != {"version": 1, "type": "here"} or "lesson" not in kept:
            relay.fail("retained lesson and here expected: %s" % sorted(kept))
    elif check == "cleared":
        got = messages(arguments[1], arguments[0])
        last = max(i for i, (_, topic, _) in enumerate(got) if topic.endswith("/state"))
        tail = [(topic[len(base(arguments[0])):], payload) for _, topic, payload in got[last + 1:]]
        if tail[:4] != [("presence", {"version": 1, "type": "gone"}), ("lesson", None),
                        ("run", None), ("presence", None)]:
            relay.fail("gone and the clearing expected, got %s" % tail)
    else:
        sys.exit("wine-relay-feed.py: unknown check " + check)


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, OSError, ValueError) as error:
        print("no:", error)
        sys.exit(1)
