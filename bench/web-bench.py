#!/usr/bin/python3
"""Prints the web page's figures: what it downloads, compressed as a server would send it, and how
long headless Chromium takes from navigation to the lesson's first frame, against fetching and
compiling the .wasm alone.

Usage: web-bench.py PAGE-FOLDER SERVE-SCRIPT [RUNS]   (make web-bench; RUNS 5 by default)
"""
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
# compiled, the module instantiated, Qt's first window given its canvas (Qt draws widgets on a 2D
# canvas per window), the first picture put on it and the frame that shows it.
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
// emscripten's loader compiles and instantiates in one streaming step where the browser can.
const instantiateStreaming = WebAssembly.instantiateStreaming;
WebAssembly.instantiateStreaming = function (...args) {
  return instantiateStreaming.apply(this, args).then((result) => {
    mark("compiled");
    mark("instantiated");
    return result;
  });
};
const getContext = HTMLCanvasElement.prototype.getContext;
HTMLCanvasElement.prototype.getContext = function (...args) {
  const context = getContext.apply(this, args);
  if (context && args[0] === "2d" && !context.__probed) {
    mark("context");
    context.__probed = true;
    const put = context.putImageData.bind(context);
    context.putImageData = (...putArgs) => {
      if (!("firstDraw" in window.__lesson)) {
        mark("firstDraw");
        requestAnimationFrame(() => mark("firstFrame"));
      }
      return put(...putArgs);
    };
  }
  return context;
};
"""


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
    print(f"  Qt's window made (its canvas)   {median('context'):8.0f}")
    print(f"  the first picture drawn         {median('firstDraw'):8.0f}")
    print(f"  the first frame shown           {median('firstFrame'):8.0f}"
          f"   (spread {min(r['firstFrame'] for r in starts):.0f}-{max(r['firstFrame'] for r in starts):.0f})")
    print(f"Fetching and compiling the .wasm alone: median {statistics.median(alone):.0f} ms"
          f" (spread {min(alone):.0f}-{max(alone):.0f})")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:4]))
