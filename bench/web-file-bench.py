#!/usr/bin/python3
"""Prints the figures of the lesson as one HTML file: its size as it is (what a mail or an upload
carries), and how long headless Chromium takes from opening it to the lesson's first frame, beside
the served page's.

Usage: web-file-bench.py PAGE-FOLDER SERVE-SCRIPT [RUNS]   (make web-bench; RUNS 5 by default)
"""
import os
import shutil
import statistics
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from lessontest import browser  # noqa: E402
# The start-up's moments, marked inside the page as for the served page's benchmark.
import startprobe  # noqa: E402

BUDGET = 8 * 1000 * 1000  # bytes: through mail and upload limits
NAME = "digit-sum-lesson.html"


def first_frame(address):
    """Milliseconds from navigation to the .wasm compiled and to the lesson's first frame, one cold
    start (fresh profile)."""
    with browser.chromium() as driver:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": startprobe.PROBE})
        driver.get(address)
        return startprobe.wait_for(
            driver, "return window.__lesson && window.__lesson.firstFrame !== undefined"
                    " && window.__lesson")


def main(folder, server, runs=5):
    size = os.path.getsize(os.path.join(folder, NAME))
    verdict = "met" if size <= BUDGET else "MISSED"
    print(f"The lesson as one file: {NAME} {size} bytes ({size / 1e6:.2f} MB), budget {BUDGET}: {verdict}")

    starts = {}
    with tempfile.TemporaryDirectory(prefix="lesson-file-") as alone:
        copy = os.path.join(alone, NAME)
        shutil.copyfile(os.path.join(folder, NAME), copy)
        starts["the file, opened from disk"] = [
            first_frame("file://" + urllib.parse.quote(copy)) for _ in range(runs)]
    with browser.served(folder, server) as address:
        starts["the file, served"] = [first_frame(address + NAME) for _ in range(runs)]
        starts["the page, served (index.html)"] = [first_frame(address) for _ in range(runs)]

    print(f"Headless Chromium, from navigation, median of {runs} cold starts (ms):")
    print(f"  {'':32} {'compiled':>9} {'first frame':>12}")
    for what, marks in starts.items():
        frames = [run["firstFrame"] for run in marks]
        print(f"  {what:32} {statistics.median(run['compiled'] for run in marks):9.0f}"
              f" {statistics.median(frames):12.0f}   (spread {min(frames):.0f}-{max(frames):.0f})")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:4]))
