#!/usr/bin/python3
"""The web page on the screens pupils have: small laptops scaled to 125 %, netbooks, large screens,
a browser window resized or moved to a denser screen, a click beside the lesson, a page scrolled
down to the lesson's buttons, and what the page downloads. Headless Chromium through WebDriver;
Firefox ESR and WebKitGTK where they show a fault. Colours are read at the design's places, scaled
as the window is shown; the window is found by its pixels.

Usage: web-screens.py PAGE-FOLDER [CASE...]
  cases: sizes resize plus focus pixel-ratio firefox scroll firefox-scroll webkit-scroll fetches
         webkit-fetches (default: all)
"""
import contextlib
import functools
import http.server
import os
import sys
import threading
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
# The served page's test knows the lesson's design and how to read it from a screenshot; the
# lesson at any scale is found on the screen by its pixels.
from lessontest import browser, webpage as page  # noqa: E402
from lessontest.webscreens import (  # noqa: E402
    BORDER, DESIGN, LOADING, SMALLEST, START_ICON, STOP_ICON, ScaledLesson)

check, line_place = page.check, page.line_place


def chromium(width=1280, height=800, ratio=1.0, **options):
    """Headless Chromium with a viewport of width x height CSS pixels at a device pixel ratio (the
    last of the switches counts)."""
    return browser.chromium(width, height, extra_flags=[f"--force-device-scale-factor={ratio}"], **options)


def opened(driver, address, ratio):
    lesson = ScaledLesson(driver, ratio)
    driver.get(address)
    lesson.until("the lesson's window appears", lambda: lesson.find_window() and
                 lesson.at(line_place(1)) == page.WHITE, LOADING)
    return lesson


# Screens: viewport in CSS pixels (the screen less the browser's bars), device pixel ratio.
SCREENS = [
    ("1366 x 768 at 125 %", 1093, 530, 1.25),
    ("1280 x 800 at 125 %", 1024, 560, 1.25),
    ("1024 x 600 netbook", 1024, 520, 1.0),
    ("1280 x 800", 1280, 720, 1.0),
    ("1920 x 1080", 1920, 980, 1.0),
    ("600 x 420: below 60 %, the page scrolls", 600, 420, 1.0),
]


def sizes(address):
    """The first screen from a fresh start; the others by changing the viewport and its pixel
    ratio in the same browser (one load of the program instead of six)."""
    (name, width, height, ratio), *others = SCREENS
    with chromium(width, height, ratio) as driver:
        lesson = opened(driver, address, ratio)
        check(lesson.dark_near(START_ICON), f"{name}: the Start button's glyph is not in sight")
        lesson.press(Keys.F7)
        lesson.until(f"{name}: F7 marks line 5", lambda: lesson.marked_lines() == [5])
        for name, width, height, ratio in SCREENS:
            if (width, height, ratio) != SCREENS[0][1:]:
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})
            lesson.ratio = ratio
            lesson.until(f"{name}: the window fits", lambda: lesson.find_window()
                         and abs(lesson.shot.size[0] - width * ratio) <= 2
                         and abs(lesson.shot.size[1] - height * ratio) <= 2
                         and abs(lesson.scale - lesson.fitted()) <= 0.01 and lesson.marked_lines() == [5])
            lesson.whole_and_centred(name)
            # The button row: Stop, enabled while the program runs, shows its dark glyph.
            check(lesson.dark_near(STOP_ICON), f"{name}: the Stop button's glyph is not in sight")
            scrolls = driver.execute_script(
                "return document.scrollingElement.scrollHeight > window.innerHeight")
            check(scrolls == (lesson.scale <= SMALLEST + 0.005),
                  f"{name}: the page {'scrolls' if scrolls else 'does not scroll'} at {lesson.scale:.3f}")
            print(f"{name}: the whole window at {lesson.scale * 100:.0f} %, centred, line 5 marked"
                  + (", the page scrolls" if scrolls else ""))


def resize(address):
    with chromium(1280, 800) as driver:
        lesson = opened(driver, address, 1.0)
        lesson.whole_and_centred("at first")
        for width, height in ((900, 560), (1100, 700), (1600, 900)):
            inner = driver.execute_script("return [window.innerWidth, window.innerHeight]")
            outer = driver.get_window_size()
            driver.set_window_size(outer["width"] - inner[0] + width, outer["height"] - inner[1] + height)

            def settled():
                if not lesson.find_window() or lesson.shot.size != (width, height):
                    return False
                left, _, right, _ = lesson.frame
                return abs(left - (width - 1 - right)) <= 3 and abs(lesson.scale - lesson.fitted()) <= 0.01
            lesson.until(f"at {width} x {height} the window is fitted and centred again", settled)
            lesson.whole_and_centred(f"{width} x {height}")
            check(lesson.at(line_place(1)) == page.WHITE, f"{width} x {height}: line 1 is not white")
            print(f"resized to {width} x {height}: centred, at {lesson.scale * 100:.0f} %")


def plus(address):
    # 1280 x 800 at 125 %: even the design's size does not fit; Ctrl+Plus says so.
    with chromium(1024, 560, 1.25) as driver:
        lesson = opened(driver, address, 1.25)
        before = lesson.frame
        lesson.press_ctrl("=")
        lesson.until("Ctrl+Plus shows the page's note", lambda: "не помещается" in lesson.note())
        lesson.find_window()
        check(lesson.frame == before, f"the window changed from {before} to {lesson.frame}")
        print(f"1280 x 800 at 125 %: Ctrl+Plus says {lesson.note()!r}")
    # Room for a little more than the design, not for 125 %: the largest size that fits.
    with chromium(1200, 700) as driver:
        lesson = opened(driver, address, 1.0)
        check(abs(lesson.scale - 1.0) <= 0.005, f"the window starts at {lesson.scale:.3f}")
        lesson.press_ctrl("=")
        lesson.until("Ctrl+Plus enlarges the window to the largest that fits",
                     lambda: lesson.find_window() and 1.02 < lesson.scale < 1.25)
        lesson.until("as large as fits", lambda: lesson.find_window() and
                     abs(lesson.scale - lesson.fitted(1.25)) <= 0.01)
        lesson.whole_and_centred("the largest that fits")
        lesson.press_ctrl("=")
        lesson.until("Ctrl+Plus again shows the note", lambda: "не помещается" in lesson.note())
        print(f"1200 x 700: Ctrl+Plus to {lesson.scale * 100:.0f} %, then the note")


def focus(address):
    with chromium(1280, 800) as driver:
        lesson = opened(driver, address, 1.0)
        # A click on the footer takes the focus out of the lesson, to the page.
        footer_y = (lesson.footer_top + lesson.shot.size[1]) // 2
        ActionChains(driver).move_by_offset(40, footer_y).click().move_by_offset(-40, -footer_y).perform()
        check(driver.execute_script("return document.activeElement === document.body"),
              "the click on the footer left the focus in the lesson")
        lesson.press(Keys.F7)
        lesson.until("F7 after a click on the footer marks line 5", lambda: lesson.marked_lines() == [5])
        lesson.press(Keys.F8)
        lesson.until("F8 then opens the prompt", lambda: lesson.marked_lines() == [6] and lesson.prompt_open())
        print("F7 and F8 after a click on the footer: the lesson runs")


def pixel_ratio(address):
    """Moved to a denser screen (or the browser's own zoom): the window is drawn anew, whole."""
    with chromium(1280, 800) as driver:
        lesson = opened(driver, address, 1.0)
        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
        for ratio in (1.5, 1.0, 2.0):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1280, "height": 800, "deviceScaleFactor": ratio, "mobile": False})
            lesson.ratio = ratio
            lesson.until(f"at a pixel ratio of {ratio} the window is drawn whole",
                         lambda: lesson.find_window() and lesson.shot.size[0] == 1280 * ratio
                         and lesson.marked_lines() == [5] and lesson.at(line_place(1)) == page.WHITE
                         and lesson.at(line_place(14)) == page.WHITE)
            lesson.whole_and_centred(f"pixel ratio {ratio}")
            print(f"pixel ratio {ratio}: line 5 marked, lines 1 and 14 white, the window whole")


@contextlib.contextmanager
def counted(folder):
    """Serves folder on 127.0.0.1 as scripts/serve-web does, counting the downloads of each path: a
    request answered with the file (a check that the browser's copy is still current, answered
    "not modified", downloads nothing). The service worker's, which keep the page for a visit
    without the network, count as "kept PATH"."""
    counts = {}
    lock = threading.Lock()

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript",
                          ".html": "text/html; charset=utf-8", ".svg": "image/svg+xml"}

        def send_response(self, code, message=None):
            # What the service worker asks for to keep the page offline is counted apart.
            kept = "Lesson-Offline-Copy" in self.headers
            if code == 200:
                with lock:
                    path = ("kept " if kept else "") + self.path
                    counts[path] = counts.get(path, 0) + 1
            super().send_response(code, message)

        def log_message(self, format, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/", counts
    finally:
        server.shutdown()
        server.server_close()


def once_each(counts, engine, http_cache=True):
    """The page fetched each file once; the service worker, keeping them, at most once more, and
    where the browser has an HTTP cache (the tests' WebKitGTK session has none) not the program."""
    kept = {path: n for path, n in counts.items() if path.startswith("kept ")}
    counts = {path: n for path, n in counts.items() if path not in kept}
    check(counts.get("/digit-sum-lesson.wasm") == 1 and counts.get("/digit-sum-lesson.js") == 1,
          f"{engine}: the program's files were not fetched once each: {counts}")
    twice = {path: n for path, n in counts.items() if n > 1}
    check(not twice, f"{engine}: fetched more than once: {twice}")
    check(all(n == 1 for n in kept.values()), f"{engine}: kept more than once: {kept}")
    check(not http_cache or "kept /digit-sum-lesson.wasm" not in kept,
          f"{engine}: the program downloaded again to be kept offline: {kept}")
    print(f"{engine}: each file fetched once: {sorted(counts)}; kept by downloading {sorted(kept)}")


def until_kept(driver):
    """Until the service worker has kept the page's files: its downloads are counted too."""
    names = driver.execute_async_script(
        "const done = arguments[0];"
        "navigator.serviceWorker.ready.then(() => caches.keys()).then(done, (e) => done(String(e)));")
    check(isinstance(names, list) and len(names) == 1, f"the page's files are not kept: {names}")


def fetches(folder):
    with counted(folder) as (address, counts), chromium() as driver:
        lesson = opened(driver, address, 1.0)
        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
        until_kept(driver)
        once_each(dict(counts), "Chromium")


def webkit_fetches(folder):
    """WebKit fetched the program twice when the page preloaded it."""
    with counted(folder) as (address, counts), browser.webkit() as driver:
        lesson = ScaledLesson(driver)
        driver.get(address)
        lesson.until("the lesson's window appears in WebKit", lambda: lesson.find_window() and
                     lesson.at(line_place(1)) == page.WHITE, LOADING)
        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
        until_kept(driver)
        once_each(dict(counts), "WebKitGTK", http_cache=False)


class FirefoxLesson(ScaledLesson, page.XdoLesson):
    """At any scale, in Firefox ESR driven through X."""

    def xdotool(self, *arguments, **options):
        return self.window.xdotool(*arguments, **options)


def firefox(address):
    """Firefox ESR: F7 after a click on the footer opened its caret-browsing question instead of
    starting the lesson; its own zoom (Ctrl+wheel beside the lesson) wiped most of the drawing."""
    with browser.firefox(address) as window:
        lesson = FirefoxLesson(window)
        lesson.until("the lesson's window appears in Firefox", lambda: lesson.find_window() and
                     lesson.at(line_place(1)) == page.WHITE, LOADING)
        lesson.whole_and_centred("Firefox")

        footer = (40, (lesson.footer_top + lesson.shot.size[1]) // 2)
        lesson.xdotool("mousemove", "--sync", *map(str, footer), "click", "1")
        lesson.press(Keys.F7)
        lesson.until("F7 after a click on the footer marks line 5", lambda: lesson.marked_lines() == [5])
        print("Firefox: F7 after a click on the footer starts the lesson")

        # Firefox's own zoom, 110 % then 120 %, by Ctrl+wheel over the footer.
        for ratio in (1.1, 1.2):
            lesson.xdotool("mousemove", "--sync", *map(str, footer), "keydown", "ctrl", "click", "4",
                           "keyup", "ctrl")
            lesson.ratio, before = ratio, lesson.frame
            # Zoomed (the frame another size, as large as fits at the new ratio) and drawn whole.
            lesson.until(f"at Firefox's zoom of {ratio * 100:.0f} % the window is drawn whole",
                         lambda: lesson.find_window() and lesson.frame != before
                         and abs(lesson.scale - lesson.fitted()) <= 0.01 and lesson.marked_lines() == [5]
                         and lesson.at(line_place(1)) == page.WHITE
                         and lesson.at(line_place(14)) == page.WHITE)
            lesson.whole_and_centred(f"Firefox at {ratio * 100:.0f} %")
            footer = (40, lesson.shot.size[1] - 5)
            print(f"Firefox at {ratio * 100:.0f} %: line 5 marked, lines 1 and 14 white, the window whole")


# A browser window where the page scrolls and, at the page's top, the lesson's buttons are out of
# view: a pupil scrolls down to them, and no key of the lesson may scroll them away again.
SMALL = (600, 300)
PLACES = """
const host = document.querySelector("#screen > #qt-shadow-container");
const box = (element) => {
  const r = element.getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom];
};
return {scrolled: window.scrollY, end: document.scrollingElement.scrollHeight - window.innerHeight,
        view: window.innerHeight, footer: box(document.querySelector("footer")),
        focus: document.activeElement === document.body ? "body" : document.activeElement.tagName,
        windows: host && host.shadowRoot
            ? Array.from(host.shadowRoot.querySelectorAll(".qt-window"), box) : []};
"""


def places(lesson):
    """Where things are in the browser's window (CSS pixels), the page's scroll, and the lesson's
    window (the largest of Qt's windows: the prompt is another) as a frame whose design places can
    be read from a screenshot."""
    found = lesson.script(PLACES)
    if found["windows"]:
        left, top, right, bottom = max(found["windows"],
                                       key=lambda box: (box[2] - box[0]) * (box[3] - box[1]))
        lesson.scale = (right - left - 2 * BORDER) / DESIGN[0]
        lesson.origin = (round(left + BORDER), round(bottom - BORDER - DESIGN[1] * lesson.scale))
        found["buttons"] = (bottom - BORDER - (DESIGN[1] - 498) * lesson.scale, bottom - BORDER)
    return found


def keys_keep_scroll(lesson, engine, click_footer):
    """Scrolled down to the buttons: F7, F8 to the prompt, 42 Enter, F8, and PageUp after a click on
    the footer each act, and the page stays where it was, the buttons in view and drawn."""
    lesson.until(f"{engine}: the lesson's window appears", lambda: places(lesson)["windows"], LOADING)
    lesson.script("window.scrollTo(0, document.scrollingElement.scrollHeight)")
    start = places(lesson)
    low, high = start["buttons"]
    check(0 < start["scrolled"] == start["end"] and low + start["scrolled"] > start["view"]
          and high <= start["view"],
          f"{engine}: at {SMALL[0]} x {SMALL[1]} the page should scroll and hide the buttons at its top:"
          f" {start}")
    lesson.until(f"{engine}: the buttons are drawn, Start enabled", lambda: lesson.dark_near(START_ICON))

    def stays(what):
        found = places(lesson)
        check(found["scrolled"] == start["scrolled"],
              f"{engine}: {what} scrolled the page from {start['scrolled']} to {found['scrolled']}")
        low, high = found["buttons"]
        lesson.take()
        check(0 <= low and high <= found["view"] and lesson.dark_near(STOP_ICON),
              f"{engine}: after {what} the buttons ({low:.0f} to {high:.0f}) are not in view"
              f" ({found['view']})")

    steps = [("F7", [Keys.F7], lambda: lesson.spoken().startswith("Строка 5")),
             ("F8 to the prompt", [Keys.F8], lambda: len(places(lesson)["windows"]) == 2),
             ("42 and Enter", ["4", "2", Keys.ENTER],
              lambda: len(places(lesson)["windows"]) == 1 and lesson.spoken().endswith("n = 42")),
             ("F8", [Keys.F8], lambda: lesson.spoken().startswith("Строка 7")),
             ("PageUp after a click on the footer", [Keys.PAGE_UP],
              lambda: lesson.spoken().startswith("Назад. Строка 6"))]
    for what, keys, acted in steps:
        if keys == [Keys.PAGE_UP]:
            left, top, right, bottom = places(lesson)["footer"]
            click_footer(round((left + right) / 2), round((top + min(bottom, start["view"])) / 2))
            check(places(lesson)["focus"] == "body",
                  f"{engine}: the click on the footer left the focus in the lesson")
            stays("the click on the footer")
        lesson.press(*keys)
        lesson.until(f"{engine}: {what} acts", acted)
        stays(what)
    time.sleep(1)  # nothing scrolls a moment later either
    stays("a second")
    print(f"{engine}, {SMALL[0]} x {SMALL[1]}, scrolled {start['scrolled']} pixels down to the buttons:"
          " F7, F8, 42 Enter, F8, a click on the footer and PageUp leave them in view")


def clicked(driver):
    """A click at a point of the page, pointer out of the way again."""
    return lambda x, y: ActionChains(driver).move_by_offset(x, y).click().move_by_offset(-x, -y).perform()


def scroll(address):
    with chromium(*SMALL) as driver:
        driver.get(address)
        keys_keep_scroll(ScaledLesson(driver), "Chromium", clicked(driver))


def webkit_scroll(address):
    with browser.webkit(*SMALL) as driver:
        driver.get(address)
        keys_keep_scroll(ScaledLesson(driver), "WebKitGTK", clicked(driver))


def firefox_scroll(address):
    with browser.firefox(address, *SMALL, readable=True) as window:
        lesson = FirefoxLesson(window)
        keys_keep_scroll(lesson, "Firefox ESR",
                         lambda x, y: lesson.xdotool("mousemove", "--sync", str(x), str(y), "click", "1"))


CASES = {"sizes": sizes, "resize": resize, "plus": plus, "focus": focus, "pixel-ratio": pixel_ratio,
         "firefox": firefox, "scroll": scroll, "firefox-scroll": firefox_scroll, "webkit-scroll": webkit_scroll}
SERVED = {"fetches": fetches, "webkit-fetches": webkit_fetches}


def main(folder, *names):
    names = names or [*CASES, *SERVED]
    unknown = [name for name in names if name not in CASES and name not in SERVED]
    if unknown:
        sys.exit(f"unknown cases {unknown}\n{__doc__}")
    with counted(folder) as (address, _):
        for name in names:
            if name in CASES:
                CASES[name](address)
    for name in names:
        if name in SERVED:
            SERVED[name](folder)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), *sys.argv[2:])
