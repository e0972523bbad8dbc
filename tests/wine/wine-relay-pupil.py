#!/usr/bin/python3
"""A pupil following the teacher's lesson through the school's broker: headless Chromium opens the
follower page with ?broker=...&room=..., and wine-relay.sh asks, one line at a time on standard
input, what the pupil should see by now; each answer is one line, "ok ..." or "no ...". Only what
the page itself shows is read (the page has no other way to the lesson than the broker here).

    shows LINE [CELL=VALUE ...]  the listing marks LINE (0: none) and the cells show these values
    status REGEX                 the page's status line matches REGEX (Python's re, searched)
    screen REGEX                 the page's screen, its lines joined by newlines, matches REGEX

Each expectation waits up to TIMEOUT seconds (default 10), as a pupil's screen would change.
Usage: wine-relay-pupil.py URL [TIMEOUT]
"""
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest import browser  # noqa: E402  (how the project starts Chromium)

SHOWN = """
const rows = Array.from(document.querySelectorAll('#code > li'));
const cells = {};
for (const box of document.querySelectorAll('.cell[id^="cell-"]')) {
  cells[box.id.slice(5)] = box.querySelector('.value').textContent;
}
return {line: rows.findIndex(row => row.classList.contains('marked')) + 1, cells: cells,
        status: document.getElementById('status').textContent,
        screen: Array.from(document.querySelectorAll('#screen > div')).map(d => d.textContent).join('\\n')};
"""


def main():
    # Ended by a signal, it still closes Chromium and its driver on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    url = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    with browser.chromium() as driver:
        driver.get(url)

        def wait(check):
            deadline = time.monotonic() + timeout
            while True:
                ok, seen = check(driver.execute_script(SHOWN))
                if ok or time.monotonic() > deadline:
                    return ok, seen
                time.sleep(0.1)

        def describe(shown):
            cells = " ".join(f"{name}={value}" for name, value in sorted(shown["cells"].items()))
            return f"line {shown['line']} {cells}; status: {shown['status']}"

        print("ok started", flush=True)
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            command, arguments = words[0], words[1:]
            if command == "shows":
                wanted = dict(a.split("=", 1) for a in arguments[1:])
                ok, seen = wait(lambda shown: (
                    shown["line"] == int(arguments[0]) and
                    all(shown["cells"].get(name) == value for name, value in wanted.items()),
                    describe(shown)))
            elif command == "status":
                pattern = re.compile(line.split(None, 1)[1].strip())
                ok, seen = wait(lambda shown: (bool(pattern.search(shown["status"])), describe(shown)))
            elif command == "screen":
                pattern = re.compile(line.split(None, 1)[1].strip())
                ok, seen = wait(lambda shown: (bool(pattern.search(shown["screen"])),
                                               describe(shown) + "; screen: " + shown["screen"]))
            else:
                ok, seen = False, f"unknown command {command}"
            seen = " ".join(str(seen).split())[:400]
            print(("ok " if ok else "no ") + seen, flush=True)


if __name__ == "__main__":
    main()
