#!/usr/bin/python3
"""A pupil following the teacher's classroom share: headless Chromium opens the follower page, and
a test's shell script asks, one line at a time on standard input, what the pupil should see by now;
each answer is one line on standard output, "ok ..." or "no ...".

    page                   the page has loaded and the feed beside it is open
    text REGEX             the page's text matches REGEX (Python's re, searched)
    state LINE [CELL=SHOWN ...]
                           the feed's latest state marks LINE (0: none) and shows these cells
    gone                   the page has heard that the teacher's program is gone

The feed is read beside the page, by a WebSocket of the page's own origin opened in the page
(as the page itself does): the state is then known exactly, whatever the page makes of it.
Each expectation waits up to TIMEOUT seconds (default 10), as a pupil's screen would change.
Usage: share-follower.py URL [TIMEOUT]
"""
import json
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest import browser  # noqa: E402  (how the project starts Chromium)

# Every feed message the page's origin sends, kept in order in the page.
LISTEN = """
window.followed = {messages: [], open: false, closed: false};
const feed = new WebSocket(location.origin.replace(/^http/, 'ws') + '/feed');
feed.onopen = () => { window.followed.open = true; };
feed.onmessage = (event) => { window.followed.messages.push(event.data); };
feed.onclose = () => { window.followed.closed = true; };
"""


def latest_state(messages):
    state = None
    for text in messages:
        message = json.loads(text)
        if message.get("type") == "run" and message.get("states"):
            state = message["states"][-1]
        elif message.get("type") == "state":
            state = message["state"]
    return state


def describe(state):
    if state is None:
        return "no state yet"
    cells = " ".join(f"{c['name']}={c['shown']}" for c in state.get("cells", []))
    return f"line {state.get('line')} {cells}"


def main():
    # Ended by a signal, it still closes Chromium and its driver on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    url = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with browser.chromium() as driver:
        driver.get(url)
        driver.execute_script(LISTEN)

        def wait(check):
            deadline = time.monotonic() + timeout
            while True:
                ok, seen = check()
                if ok or time.monotonic() > deadline:
                    return ok, seen
                time.sleep(0.1)

        def page_text():
            return driver.execute_script("return document.body ? document.body.innerText : ''")

        def feed():
            return driver.execute_script("return window.followed")

        print("ok started", flush=True)
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            command, arguments = words[0], words[1:]
            if command == "page":
                ok, seen = wait(lambda: (
                    driver.execute_script("return document.readyState") == "complete" and
                    feed()["open"], f"ready: {driver.execute_script('return document.readyState')},"
                    f" feed: {feed()}"))
            elif command == "text":
                pattern = re.compile(line.split(None, 1)[1].strip())
                ok, seen = wait(lambda: (bool(pattern.search(page_text())), page_text()))
            elif command == "state":
                line_wanted = int(arguments[0])
                cells_wanted = dict(a.split("=", 1) for a in arguments[1:])

                def check():
                    state = latest_state(feed()["messages"])
                    if state is None:
                        return False, describe(state)
                    shown = {c["name"]: c["shown"] for c in state.get("cells", [])}
                    ok = state.get("line") == line_wanted and all(
                        shown.get(name) == value for name, value in cells_wanted.items())
                    return ok, describe(state)
                ok, seen = wait(check)
            elif command == "gone":
                ok, seen = wait(lambda: (feed()["closed"], "the feed is still open"))
            else:
                ok, seen = False, f"unknown command {command}"
            seen = " ".join(str(seen).split())[:400]
            print(("ok " if ok else "no ") + seen, flush=True)


if __name__ == "__main__":
    main()
