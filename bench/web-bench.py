#!/usr/bin/python3
"""Prints the web page's figures: what it downloads, compressed as a server would send it, and, in
each browser engine the tests drive (headless Chromium, Firefox ESR and WebKitGTK on a private X
server), how long it takes from navigation to the lesson's first frame, against the time the same
browser needs from navigation to fetch and compile the .wasm alone, with the moments of the start-up
between.

Usage: web-bench.py PAGE-FOLDER SERVE-SCRIPT [RUNS [ENGINE...]]
  (make web-bench; RUNS 5 by default; engines chromium, firefox, webkit by default)
"""
import contextlib
import json
import os
import statistics
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from lessontest import browser  # noqa: E402
from startprobe import PROBE  # noqa: E402

BUDGET = 6 * 1000 * 1000  # bytes, gzip -9, everything the page loads
PAGE_FILES = ["index.html", "qtloader.js", "digit-sum-lesson.js", "digit-sum-lesson.wasm",
              "digit-sum-lesson.svg"]

RATIO_BUDGET = 5  # the first frame, at most this many times fetching and compiling the .wasm alone


def sizes(folder):
    """What the page loads, raw and in the compressed forms the page's folder carries beside each
    file (gzip -9 and brotli, as a server sends them)."""
    print("Download (bytes): raw, gzip -9, brotli")
    totals = [0, 0, 0]
    for name in PAGE_FILES:
        path = os.path.join(folder, name)
        row = [os.path.getsize(path), os.path.getsize(path + ".gz"), os.path.getsize(path + ".br")]
        totals = [t + r for t, r in zip(totals, row)]
        print(f"  {name:24} {row[0]:>10} {row[1]:>10} {row[2]:>10}")
    verdict = "met" if totals[1] <= BUDGET else "MISSED"
    print(f"  {'everything':24} {totals[0]:>10} {totals[1]:>10} {totals[2]:>10}"
          f"   budget (gzip) {BUDGET}: {verdict}")


# What the page's own timeline says of the files: when each was asked for and when it had arrived.
TIMELINE = """
const timeline = {};
for (const entry of performance.getEntriesByType("resource")) {
  const name = entry.name.split("/").pop();
  if (!(name + " requested" in timeline)) {
    timeline[name + " requested"] = entry.startTime;
    timeline[name + " fetched"] = entry.responseEnd;
  }
  timeline[name + " requests"] = (timeline[name + " requests"] || 0) + 1;
}
const page = performance.getEntriesByType("navigation")[0];
timeline["index.html fetched"] = page.responseEnd;
"""

# The .wasm alone, from a page of the same server: from navigation to the module compiled, as the
# lesson's marks are, and when its script started. A fresh browser's first script runs up to some
# hundred milliseconds after navigation whatever the page holds; the ratio is given both ways.
ALONE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>…</title></head><body><script>
const script = performance.now();
WebAssembly.compileStreaming(fetch("digit-sum-lesson.wasm")).then(
  () => { document.title = JSON.stringify({alone: performance.now(), script}); },
  (error) => { document.title = JSON.stringify({error: String(error)}); });
</script></body></html>
"""


# Firefox opens the page it is started with while it is still starting: this page waits for it to
# settle, then goes to the address after its "#", as a pupil's click would.
START_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>…</title></head><body><script>
setTimeout(() => location.replace(decodeURIComponent(location.hash.slice(1))), 2000);
</script></body></html>
"""


@contextlib.contextmanager
def probed(folder):
    """The page's folder as the benchmark serves it: the same files (links to them), the page with
    the probe as its first script, and the page that fetches and compiles the .wasm alone. The
    timeline is added to the marks when the first frame has been shown, and the title holds them
    as whole milliseconds in the order of KEYS (Firefox cuts a window's title at 255 characters)."""
    with tempfile.TemporaryDirectory(prefix="lesson-bench-") as copy:
        for name in os.listdir(folder):
            if name != "index.html":
                os.symlink(os.path.join(os.path.abspath(folder), name), os.path.join(copy, name))
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as page:
            html = page.read()
        head = '<meta charset="utf-8">'
        script = PROBE.replace(
            "document.title = JSON.stringify(window.__lesson);",
            TIMELINE + "Object.assign(window.__lesson, timeline);\n"
            f"    document.title = JSON.stringify({json.dumps(KEYS)}.map(\n"
            "      (key) => key in window.__lesson ? Math.round(window.__lesson[key]) : null));")
        with open(os.path.join(copy, "index.html"), "w", encoding="utf-8") as page:
            page.write(html.replace(head, head + "\n<script>" + script + "</script>", 1))
        for name, content in (("wasm-alone.html", ALONE_PAGE), ("start.html", START_PAGE)):
            with open(os.path.join(copy, name), "w", encoding="utf-8") as page:
                page.write(content)
        yield copy




def from_title(read_title, timeout=60):
    """The figures the page puts into its title (a browser's window title may add its own name):
    the marks in the order of KEYS, or an object."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        title = read_title()
        if title.startswith(("[", "{")):
            figures = json.loads(title[:title.rindex(title[0].replace("[", "]").replace("{", "}")) + 1])
            if isinstance(figures, list):
                return {key: value for key, value in zip(KEYS, figures) if value is not None}
            if "error" in figures:
                raise RuntimeError(f"the page failed: {figures['error']}")
            return figures
        time.sleep(0.05)
    raise RuntimeError(f"nothing in the page's title within {timeout} s")


def in_engine(engine, address):
    """The figures the page at address puts into its title, in a fresh browser (nothing cached)."""
    if engine == "chromium":
        with browser.chromium() as driver:
            driver.get(address)
            return from_title(lambda: driver.title)
    if engine == "webkit":
        with browser.webkit() as driver:
            driver.get(address)
            return from_title(lambda: driver.title)
    if engine == "firefox":
        base = address[:address.index("/", len("http://")) + 1]
        with browser.firefox(base + "start.html#" + urllib.parse.quote(address, safe="")) as window:
            return from_title(window.title)
    raise ValueError(f"no engine {engine!r}")


def first_frame(address, engine="chromium"):
    """One cold start: the page's marks, in ms from navigation."""
    return in_engine(engine, address)


def wasm_alone(address, engine="chromium"):
    """Fetching and compiling the .wasm alone, from a page of the same server, cold: its marks (ms
    from navigation), "alone" when compiled and "script" when its script started."""
    return in_engine(engine, address + "wasm-alone.html")


STEPS = [  # what each mark is, in the order they come
    ("index.html fetched", "the page (index.html) arrived"),
    ("firstScript", "the page's first script runs"),
    ("digit-sum-lesson.wasm requested", "the .wasm requested (the page's preload)"),
    ("digit-sum-lesson.js fetched", "Qt's JavaScript (digit-sum-lesson.js) arrived"),
    ("qtloader.js fetched", "qtloader.js arrived"),
    ("scriptRun", "Qt's JavaScript parsed and run"),
    ("loaderCalled", "the page calls Qt's loader"),
    ("digit-sum-lesson.wasm fetched", "the .wasm arrived"),
    ("compiled", "the .wasm compiled"),
    ("instantiated", "the module instantiated"),
    ("context", "Qt's window made (its canvas)"),
    ("firstDraw", "the first picture drawn"),
    ("firstFrame", "the first frame shown"),
]
KEYS = [key for key, _ in STEPS] + ["digit-sum-lesson.wasm requests"]


def report(engine, starts, alone):
    runs = len(starts)
    print(f"\nFirst frame in {engine}, from navigation, median of {runs} cold starts (ms):")
    for key, what in STEPS:
        values = [run[key] for run in starts if key in run]
        if len(values) == runs:
            print(f"  {what:48} {statistics.median(values):8.0f}")
        else:
            print(f"  {what:48} {'-':>8}   (not in {runs - len(values)} of the runs)")
    frames = [run["firstFrame"] for run in starts]
    requests = sorted({run.get("digit-sum-lesson.wasm requests", 0) for run in starts})
    print(f"  spread of the first frame: {min(frames):.0f}-{max(frames):.0f};"
          f" requests for the .wasm in a visit: {'/'.join(str(r) for r in requests)}")
    compiled = [run["alone"] for run in alone]
    frame, compile_alone = statistics.median(frames), statistics.median(compiled)
    ratio = frame / compile_alone
    verdict = "met" if ratio <= RATIO_BUDGET else "MISSED"
    print(f"Fetching and compiling the .wasm alone in {engine}, from navigation: median {compile_alone:.0f} ms"
          f" (spread {min(compiled):.0f}-{max(compiled):.0f})")
    print(f"First frame / the .wasm alone in {engine}: {ratio:.1f} x   budget {RATIO_BUDGET} x: {verdict}")
    # The same with each clock started at its page's first script: the browser's own start-up left
    # out of both.
    own = statistics.median(run["firstFrame"] - run["firstScript"] for run in starts)
    own_alone = statistics.median(run["alone"] - run["script"] for run in alone)
    print(f"  from each page's first script: {own:.0f} / {own_alone:.0f} ms = {own / own_alone:.1f} x")


ENGINES = ("chromium", "firefox", "webkit")


def main(folder, server, runs=5, engines=ENGINES):
    sizes(folder)
    print(f"\nMachine load (1, 5, 15 min): {' '.join(f'{load:.2f}' for load in os.getloadavg())}"
          f" on {os.cpu_count()} cores, of which this process may use {len(os.sched_getaffinity(0))}")
    with probed(folder) as copy, browser.served(copy, server) as address:
        for engine in engines:
            starts = [first_frame(address, engine) for _ in range(runs)]
            alone = [wasm_alone(address, engine) for _ in range(runs)]
            report(engine, starts, alone)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:4]), *([sys.argv[4:]] if sys.argv[4:] else []))
