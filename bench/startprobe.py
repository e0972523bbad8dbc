"""The start-up of the lesson's web page, marked inside the page before any of its own scripts
run; shared by the web page's benchmarks (web-bench.py, web-file-bench.py)."""
import time


# Marks the moments of the start-up inside the page, before any of its own scripts run: the first
# script run (a fresh browser takes a while to get there, whatever the page), the .wasm
# compiled, the module instantiated, Qt's first window given its canvas (Qt draws widgets on a 2D
# canvas per window), the first picture put on it and the frame that shows it. The marks go into
# the page's title too once the frame is shown: a browser that only X drives shows them there.
PROBE = """
window.__lesson = {};
const mark = (name) => {
  if (name in window.__lesson)
    return;
  window.__lesson[name] = performance.now();
  if (name === "firstFrame") {
    document.title = JSON.stringify(window.__lesson);
  }
};
mark("firstScript");
// Qt's JavaScript assigns its module's entry to a global; the page's own script reads it to hand it
// to Qt's loader: the one marks when Qt's JavaScript has been parsed and run, the other when the
// page starts the loader.
let entry;
Object.defineProperty(window, "digit_sum_lesson_entry", {
  configurable: true,
  get() { mark("loaderCalled"); return entry; },
  set(value) { mark("scriptRun"); entry = value; },
});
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


def wait_for(driver, script, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for: {script}")
