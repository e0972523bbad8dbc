"""The run with N = 42 by hand, as the teacher's program's classroom feed sends it: Start, Next to
the prompt, 42 and Enter, Next to the end, and a second run stopped at step 3 (fixtures/run-42.json,
recorded from the real program by fixtures/run-42.py).

A step as the tests compare it: the marked line, the captions of n, a, s, their states (-1 read,
0 normal, 1 changed), whether the loop is blue, and the screen's lines. RUN_42[k] is the feed's
step k; ASKING, the prompt open at step 1; STOPPED, Stop pressed at step 3; SAID[k], the words for
a screen reader at step k.
"""
import json
import os

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "run-42.json")


def feed_step(state):
    cells = state["cells"]
    return (state["line"], tuple(cell["shown"] for cell in cells), tuple(cell["state"] for cell in cells),
            bool(state["blue"]), state["screen"])


with open(FIXTURE, encoding="utf-8") as fixture:
    RUN_FIXTURE = json.load(fixture)
_answered = [entry for entry in RUN_FIXTURE["run"] if not entry["state"]["asking"]]
if [entry["step"] for entry in _answered] != list(range(len(_answered))):
    raise AssertionError(f"{FIXTURE}: the run's steps are not 0, 1, 2, ... in order")
RUN_42 = [feed_step(entry["state"]) for entry in _answered]
SAID = [entry["state"]["said"] for entry in _answered]
ASKING = next(feed_step(entry["state"]) for entry in RUN_FIXTURE["run"] if entry["state"]["asking"])
STOPPED = feed_step(RUN_FIXTURE["stopped"]["state"])
N = str(RUN_FIXTURE["N"])  # what is typed into the prompt
