#!/usr/bin/python3
"""Prints the web page's figures: what it downloads, compressed as a server would send it, and how
long headless Chromium takes from navigation to the lesson's first frame, against fetching and
compiling the .wasm alone.

Usage: web-bench.py PAGE-FOLDER SERVE-SCRIPT [RUNS]   (make web-bench; RUNS 5 by default)
"""
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import browser  # noqa: E402

BUDGET = 6 * 1000 * 1000  # bytes, gzip -9, everything the page loads
PAGE_FILES = ["index.html", "qtloader.js", "digit-sum-lesson.js", "digit-sum-lesson.wasm",
              "digit-sum-lesson.svg"]

# Marks the moments of the start-up inside the page, before any of its own scripts run: the .wasm
# compiled, the module instantiated, the lesson's canvas given its WebGL context (Qt's application
# object making its screen), the first WebGL draw and the frame that shows it.
PROBE = """
window.__lesson = {};
const mark = (name) => { if (!(name in window.__lesson)) window.__lesson[name] = performance.now(); };
for (const name of ["compile", "compileStreaming"]) {
  const original = WebAssembly[name];
  WebAssembly[name] = function (...args) {
    return original.apply(this, args).then((module) => { mark("compiled"); return module; });
  };
}
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function (...args) {
  return instantiate.apply(this, args).then((result) => { mark("instantiated"); return result; });
};
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (...args) {
  const context = getContext.apply(this, args);
  if (context && context.drawArrays && this.id === "screen") mark("context");
  if (context && context.drawArrays && !context.__probed) {
    context.__probed = true;
    for (const name of ["drawArrays", "drawElements"]) {
      const draw = context[name].bind(context);
      context[name] = (...drawArgs) => {
        if (!("firstDraw" in window.__lesson)) {
          mark("firstDraw");
          requestAnimationFrame(() => mark("firstFrame"));
        }
        return draw(...drawArgs);
      };
    }
  }
  return context;
};
"""


def sizes(folder):
    print("Download (bytes): raw, gzip -9")
    total_raw = total_gzip = 0
    for name in PAGE_FILES:
        data = open(os.path.join(folder, name), "rb").read()
        packed = len(gzip.compress(data, 9))
        total_raw += len(data)
        total_gzip += packed
        print(f"  {name:24} {len(data):>10} {packed:>10}")
    verdict = "met" if total_gzip <= BUDGET else "MISSED"
    print(f"  {'everything':24} {total_raw:>10} {total_gzip:>10}   budget {BUDGET}: {verdict}")


def wait_for(driver, script, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for: {script}")


def first_frame(address):
    """One cold start (a fresh profile, so nothing cached): the page's marks, in ms from navigation."""
    with browser.chromium() as driver:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
        driver.get(address)
        marks = wait_for(driver, "return window.__lesson && window.__lesson.firstFrame !== undefined"
                                 " && window.__lesson")
        wasm = driver.execute_script(
            "const e = performance.getEntriesByType('resource').find(r => r.name.endsWith('.wasm'));"
            "return [e.startTime, e.responseEnd];")
        marks["wasmRequested"], marks["wasmFetched"] = wasm
        return marks


def wasm_alone(address):
    """Fetching and compiling the .wasm alone, from a page of the same server, cold."""
    with browser.chromium() as driver:
        driver.get(address + "licenses/digit-sum-lesson.txt")
        return driver.execute_async_script(
            "const done = arguments[0]; const start = performance.now();"
            "WebAssembly.compileStreaming(fetch('../digit-sum-lesson.wasm'))"
            "  .then(() => done(performance.now() - start), e => done(-1));")


def main(folder, server, runs=5):
    sizes(folder)
    with browser.served(folder, server) as address:
        starts = [first_frame(address) for _ in range(runs)]
        alone = [wasm_alone(address) for _ in range(runs)]
    median = lambda key: statistics.median(run[key] for run in starts)  # noqa: E731
    print(f"\nFirst frame in headless Chromium, from navigation, median of {runs} cold starts (ms):")
    print(f"  the .wasm requested             {median('wasmRequested'):8.0f}")
    print(f"  the .wasm downloaded            {median('wasmFetched'):8.0f}")
    print(f"  the .wasm compiled              {median('compiled'):8.0f}")
    print(f"  the module instantiated         {median('instantiated'):8.0f}")
    print(f"  Qt's screen made (WebGL context) {median('context'):7.0f}")
    print(f"  the first WebGL draw            {median('firstDraw'):8.0f}")
    print(f"  the first frame shown           {median('firstFrame'):8.0f}"
          f"   (spread {min(r['firstFrame'] for r in starts):.0f}-{max(r['firstFrame'] for r in starts):.0f})")
    print(f"Fetching and compiling the .wasm alone: median {statistics.median(alone):.0f} ms"
          f" (spread {min(alone):.0f}-{max(alone):.0f})")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:4]))
