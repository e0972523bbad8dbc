#!/usr/bin/python3
"""The served page on touch screens, in headless Chromium's mobile emulation through the Chrome
DevTools Protocol: the device's size, pixel ratio and mobile viewport, touch input on, taps as touch
events, text inserted as an on-screen keyboard inserts it. On each device: the window in sight, taps
that step once each, the prompt answered by touch with a keyboard of digits, no keyboard asked for
by a tap on a button or a tab, and the page's buttons under the lesson (a step back, larger,
smaller).

A pinch over the lesson zooms the page, a swipe scrolls what does not fit (a phone upright), and
turning the device keeps the lesson as it was, unzoomed and whole in sight (a phone too, zoomed
upright and turned on its side).

Swipes and pinches (over the lesson, from its buttons and tabs, beside it, zoomed in and back out)
leave the lesson as it was, and the taps after them work as on a fresh page: the tabs, Start, Next,
the prompt's field and its OK, on every device, before the first run and after a turn.

Usage: web-touch.py PAGE-FOLDER SERVE-SCRIPT [DEVICE...]   (default: every device)
  devices: ipad-landscape ipad-portrait android-tablet phone-landscape chromebook phone-portrait
"""
import contextlib
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from lessontest import browser, webpage as page, webscreens as screens  # noqa: E402

check, line_place, LOADING = page.check, page.line_place, screens.LOADING

# name: CSS width, height, pixel ratio
DEVICES = {
    "ipad-landscape": (1024, 768, 2),
    "ipad-portrait": (768, 1024, 2),
    "android-tablet": (800, 1280, 2),
    "phone-landscape": (915, 412, 2.625),
    "chromebook": (1366, 768, 1),
}
PHONE_PORTRAIT = (412, 915, 2.625)  # too narrow even at 60 %: a swipe reaches the rest

# Places of the design (the window's client area, unscaled).
START = (2 + 40, 498 + 21)
NEXT = (2 + 81 + 37, 498 + 21)
SECOND_TAB = (190, 10)  # "Скопировать текст программы" in the tab bar
FIRST_TAB = (50, 10)
CELL_N = (452, 150)  # inside cell n, left of its value, clear of its border at every scale
STOP = (182 + 10, 498 + 21)  # the Stop button, right of its glyph

# Each animation frame, which on-screen keyboard the page asks for: the focused element, through
# Qt's shadow root, if it takes text ("none" when no such field has the focus). A phone decides on
# its keyboard from that, frame by frame.
WATCH_KEYBOARD = """
window.keyboardAsked = window.keyboardAsked || [];
const asked = () => {
  let element = document.activeElement;
  while (element && element.shadowRoot && element.shadowRoot.activeElement)
    element = element.shadowRoot.activeElement;
  const takesText = element && (((element.tagName === "INPUT" || element.tagName === "TEXTAREA") &&
                                 !element.readOnly) || element.isContentEditable);
  // A field that takes text but asks for no keyboard is still a field a phone may raise one for.
  const inputmode = takesText && element.getAttribute("inputmode");
  return takesText ? (inputmode === "none" ? "text field, inputmode none" : inputmode || "text") : "none";
};
const frame = () => {
  const now = asked();
  const log = window.keyboardAsked;
  if (!log.length || log[log.length - 1] !== now)
    log.push(now);
  requestAnimationFrame(frame);
};
if (!window.keyboardWatched) { window.keyboardWatched = true; frame(); }
"""


class TouchLesson(screens.ScaledLesson):
    def cdp(self, command, parameters=None):
        return self.driver.execute_cdp_cmd(command, parameters or {})

    def tap_css(self, x, y):
        """A finger down and up at a point of the page, in CSS pixels."""
        point = {"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1}
        self.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
        time.sleep(0.08)
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def tap(self, place):
        """A tap on a place of the design."""
        x, y = self.point(place)
        self.tap_css(x / self.ratio, y / self.ratio)

    def tap_page_button(self, text):
        box = self.driver.execute_script(
            "const b = [...document.querySelectorAll('#touch-row button')].find(b => b.textContent === arguments[0]);"
            "const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]", text)
        self.tap_css(*box)

    def prompt_open(self):
        """Whether a second window of Qt's (the prompt) is shown on the page."""
        return self.driver.execute_script(
            "const host = document.querySelector('#qt-shadow-container');"
            "return [...host.shadowRoot.querySelectorAll('.qt-window')]"
            ".filter(w => w.style.display !== 'none').length") > 1

    def zoom(self):
        """The browser's own zoom (a pinch's), how far the part in sight is from the page's left
        and top edges, and how far it can be (the page's width beyond the part in sight)."""
        return self.driver.execute_script(
            "return [visualViewport.scale, visualViewport.pageLeft, visualViewport.pageTop,"
            " document.scrollingElement.scrollWidth - visualViewport.width]")

    def fingers(self, tracks, steps=20):
        """Fingers put down, moved in steps and lifted: tracks are ((x0, y0), (x1, y1)) in CSS
        pixels, one a finger."""
        def at(step):
            return [{"x": x0 + (x1 - x0) * step / steps, "y": y0 + (y1 - y0) * step / steps, "id": finger}
                    for finger, ((x0, y0), (x1, y1)) in enumerate(tracks)]
        self.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": at(0)})
        for step in range(1, steps + 1):
            self.cdp("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": at(step)})
            time.sleep(0.016)
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def pinch(self, x, y, apart):
        """Two fingers spread apart by apart CSS pixels around a point."""
        self.fingers([((x - 20, y), (x - 20 - apart / 2, y)), ((x + 20, y), (x + 20 + apart / 2, y))])

    def swipe(self, x, y, dx, dy):
        self.fingers([((x, y), (x + dx, y + dy))])

    def css(self, place):
        """A place of the design in CSS pixels of the part in sight."""
        x, y = self.point(place)
        return x / self.ratio, y / self.ratio

    def tap_prompt(self, name):
        """A tap on a control of the prompt, found by its name in Qt's mirror for screen readers
        (the field, "Value", or a button by its text)."""
        box = self.driver.execute_script(
            "const root = document.querySelector('#qt-shadow-container').shadowRoot;"
            "const e = [...root.querySelectorAll('[id^=\"QApplication.InputQuery.\"]')].find("
            "  e => e.id.endsWith('.' + arguments[0]) || e.textContent === arguments[0]);"
            "if (!e) return null; const r = e.getBoundingClientRect();"
            "return [r.x + r.width / 2, r.y + r.height / 2]", name)
        check(box is not None, f"the prompt has no {name} to tap")
        self.tap_css(*box)

    def turn(self, width, height, ratio):
        """The device turned: the other orientation's size, and the browser's event for it."""
        self.cdp("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": True,
            "screenOrientation": {"type": "portraitPrimary" if height > width else "landscapePrimary",
                                  "angle": 0 if height > width else 90}})

    def until_turned(self, what, condition):
        """until(), saying on a failure what the browser's zoom and the page's size were."""
        try:
            self.until(what, condition)
        except AssertionError as failure:
            size = self.driver.execute_script("return [innerWidth, innerHeight, screen.orientation.type]")
            raise AssertionError(f"{failure}; zoom, left, top, reach {self.zoom()}; page {size}") from None

    def keyboards_since(self):
        """The keyboards asked for since the last call."""
        return self.driver.execute_script(
            "const log = window.keyboardAsked; const last = log[log.length - 1];"
            "window.keyboardAsked = [last]; return log")

    def keyboard(self):
        return self.keyboards_since()[-1]

    def stepped(self, what, line):
        """The tap marked line, and only it, and nothing more happens after it (no second step)."""
        self.until(what, lambda: self.marked_lines() == [line])
        time.sleep(0.4)
        self.take()
        check(self.marked_lines() == [line], f"{what}: then lines {self.marked_lines()}: a second step?")


def gestures(lesson, name, zoom=True):
    """What a pupil does to read the lesson before tapping on: swipes over it, some from its Start
    button and its second tab, one beside it, a pinch that zooms in, a swipe while zoomed and a
    pinch back out. The browser takes each finger for a pan or a zoom: the lesson stays as it was,
    and the page comes back unzoomed (a swipe to the right at the page's left edge is no way back
    to the previous page)."""
    lesson.until(f"{name}: the window in sight before the gestures", lesson.find_window)
    lesson.driver.execute_script("window.lessonBeforeGestures = true")  # gone if the page is left
    marked = lesson.marked_lines()
    # Cell n and the Start button's glyph: which tab is shown, whether N was read, whether a run is on.
    marks = [lesson.at(place) for place in (CELL_N, screens.START_ICON)]
    left, top, right, bottom = (coordinate / lesson.ratio for coordinate in lesson.frame)
    middle = ((left + right) / 2, (top + bottom) / 2)
    start, tab = lesson.css(START), lesson.css(SECOND_TAB)
    swipes = [(*middle, 0, -120), (*middle, 0, 120), (*middle, -150, 0), (*start, 0, -100),
              (*tab, 150, 0), (*tab, -120, -60)]
    # Beside the window: the page's grey at its side, where there is some, and the touch buttons' row.
    if left > 8:
        swipes.append((left / 2, middle[1], 0, -100))
    row = lesson.driver.execute_script(
        "const r = document.getElementById('touch-row').getBoundingClientRect(); return [r.x + 3, r.y + r.height / 2]")
    swipes.append((*row, 0, -60))
    address = lesson.driver.current_url
    for swipe in swipes:
        lesson.swipe(*swipe)
        time.sleep(0.3)  # one swipe after another, as a hand makes them
        # Checked at once: the next swipe, the other way, may come back to the page from the
        # browser's cache of pages, as if nothing had happened.
        check(lesson.driver.current_url == address, f"{name}: a swipe {[round(v) for v in swipe]} "
              f"left the page for {lesson.driver.current_url}")
    if zoom:
        lesson.pinch(*middle, 200)
        lesson.until(f"{name}: a pinch over the lesson zooms the page", lambda: lesson.zoom()[0] > 1.3)
        lesson.swipe(*middle, -100, -100)
        lesson.fingers([((middle[0] - 180, middle[1]), (middle[0] - 15, middle[1])),
                        ((middle[0] + 180, middle[1]), (middle[0] + 15, middle[1]))])
        lesson.until(f"{name}: a pinch back out unzooms the page",
                     lambda: abs(lesson.zoom()[0] - 1) < 0.01 and lesson.find_window())
    time.sleep(0.4)  # anything a finger set off in the lesson has happened by now
    check(lesson.driver.execute_script("return window.lessonBeforeGestures === true"),
          f"{name}: the gestures left the page (the browser's way back, or a reload), now at "
          f"{lesson.driver.current_url}")
    lesson.until(f"{name}: the window in sight after the gestures", lesson.find_window)
    check(lesson.marked_lines() == marked, f"{name}: the gestures moved the lesson: lines "
          f"{marked}, then {lesson.marked_lines()}")
    now = [lesson.at(place) for place in (CELL_N, screens.START_ICON)]
    check(now == marks, f"{name}: the gestures changed the tab shown, cell n or Start: {marks}, then {now}")


def taps_work(lesson, name, answer):
    """The taps of a run from the start, each answered: the second tab and the first again, Start,
    Next and the prompt, answered by taps on its field and its OK."""
    lesson.tap(SECOND_TAB)
    lesson.until(f"{name}: a tap on the second tab shows it",
                 lambda: lesson.at(CELL_N) == page.WHITE and lesson.at(screens.START_ICON) == page.WHITE)
    time.sleep(0.6)  # a tap of its own, not the second of a double click
    lesson.tap(FIRST_TAB)
    lesson.until(f"{name}: a tap on the first tab shows it again",
                 lambda: lesson.at(line_place(1)) == page.WHITE and lesson.dark_near(screens.START_ICON))
    lesson.tap(START)
    lesson.stepped(f"{name}: a tap on Start marks line 5", 5)
    lesson.tap(NEXT)
    lesson.until(f"{name}: a tap on Next opens the prompt", lambda: lesson.prompt_open() and any(
        page.yellow(lesson.at((x, line_place(6)[1]))) for x in range(49, 56)))
    lesson.tap_prompt("Value")
    time.sleep(0.3)
    asked = lesson.keyboards_since()
    check(asked[-1] == "numeric", f"{name}: with a tap on the prompt's field, the keyboards asked for: {asked}")
    lesson.cdp("Input.insertText", {"text": answer})
    lesson.tap_prompt("OK")
    lesson.until(f"{name}: {answer} by taps on the field and OK goes into cell n",
                 lambda: not lesson.prompt_open() and lesson.at(CELL_N) == page.YELLOW)
    lesson.tap(NEXT)
    lesson.stepped(f"{name}: a tap on Next marks line 7", 7)


def in_sight(lesson, name, width, height, icon=screens.START_ICON):
    """The window with its button row inside the viewport, above the page's touch buttons; the
    icon of an enabled button of that row (Start before a run, Stop during one) drawn."""
    left, top, right, bottom = lesson.frame
    row = lesson.driver.execute_script(
        "const r = document.getElementById('touch-row').getBoundingClientRect();"
        "return [r.top, r.bottom, getComputedStyle(document.getElementById('touch-row')).display]")
    check(row[2] == "flex", f"{name}: the touch buttons are not shown ({row[2]})")
    check(row[1] <= height + 0.5, f"{name}: the touch buttons are below the screen: {row}")
    check(left >= 0 and right < width * lesson.ratio and top >= 0 and bottom <= row[0] * lesson.ratio + 1,
          f"{name}: the window {lesson.frame} is not all in sight above the touch buttons at {row[0]}")
    check(lesson.dark_near(icon), f"{name}: the button row is not in sight")
    footer = lesson.driver.execute_script(
        "const p = document.querySelector('footer .touch-only'); return [getComputedStyle(p).display, p.textContent]")
    check(footer[0] != "none" and "пальцем" in footer[1], f"{name}: the footer says nothing of taps: {footer}")


@contextlib.contextmanager
def touch_screen(address, width, height, ratio):
    """Chromium as a touch device of that size and pixel ratio, the page loading."""
    with browser.chromium(width, height, extra_flags=[f"--force-device-scale-factor={ratio}"]) as driver:
        lesson = TouchLesson(driver, ratio)
        lesson.cdp("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": True})
        lesson.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        driver.get(address)
        yield lesson


def device(address, name):
    width, height, ratio = DEVICES[name]
    with touch_screen(address, width, height, ratio) as lesson:
        lesson.until(f"{name}: the lesson's window appears", lambda: lesson.find_window() and
                     lesson.at(line_place(1)) == page.WHITE, LOADING)
        lesson.driver.execute_script(WATCH_KEYBOARD)
        in_sight(lesson, name, width, height)

        # A pupil reads the lesson larger and moves it about before the first tap.
        gestures(lesson, name)
        lesson.keyboards_since()
        lesson.tap(START)
        lesson.stepped(f"{name}: a tap on Start marks line 5", 5)
        lesson.tap(NEXT)
        # Line 6's left end: the prompt, centred on the page, may cover the rest of it.
        lesson.until(f"{name}: a tap on Next opens the prompt", lambda: lesson.prompt_open() and any(
            page.yellow(lesson.at((x, line_place(6)[1]))) for x in range(49, 56)))
        asked = lesson.keyboards_since()[1:]  # what the taps did: not what the page started with
        check(set(asked[:-1]) <= {"none"} and asked[-1] == "numeric",
              f"{name}: the keyboards asked for by Start, Next and the prompt: {asked}")
        # What the pupil types on the keyboard of digits, and its Enter key.
        lesson.cdp("Input.insertText", {"text": "42"})
        for kind in ("rawKeyDown", "keyUp"):
            lesson.cdp("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                                  "windowsVirtualKeyCode": 13})
        lesson.until(f"{name}: 42 by touch goes into cell n",
                     lambda: not lesson.prompt_open() and lesson.at(CELL_N) == page.YELLOW)
        check(lesson.keyboard() == "none", f"{name}: a keyboard is still asked for after the prompt")
        for line in (7, 8, 10):
            lesson.tap(NEXT)
            lesson.stepped(f"{name}: a tap on Next marks line {line}", line)
        lesson.tap_page_button("Шаг назад")
        lesson.stepped(f"{name}: «Шаг назад» goes back to line 8", 8)

        # Larger: as large as fits, or the note that nothing larger fits; smaller: back again.
        scale = lesson.scale
        lesson.tap_page_button("Крупнее")
        lesson.until(f"{name}: «Крупнее» makes the window larger or says that it cannot",
                     lambda: lesson.find_window() and (lesson.scale > scale + 0.02
                                                       or "не помещается" in lesson.note()))
        zoomed = lesson.scale > scale + 0.02
        if zoomed:
            in_sight(lesson, f"{name} larger", width, height, screens.STOP_ICON)
            larger = lesson.scale
            lesson.tap_page_button("Мельче")
            lesson.until(f"{name}: «Мельче» makes the window smaller again",
                         lambda: lesson.find_window() and abs(lesson.scale - scale) < 0.01)
        check(lesson.marked_lines() == [8], f"{name}: zooming moved the lesson: {lesson.marked_lines()}")
        zooms = (f"larger to {larger * 100:.0f} % and smaller again by touch" if zoomed
                 else "«Крупнее» says nothing larger fits")

        tabs = {"first": (FIRST_TAB, lambda: lesson.marked_lines() == [8]),
                "second": (SECOND_TAB, lambda: lesson.at(CELL_N) == page.WHITE
                           and lesson.at(screens.START_ICON) == page.WHITE)}
        lesson.tap(SECOND_TAB)
        lesson.until(f"{name}: a tap on the second tab shows it", tabs["second"][1])
        # Two taps as quickly as a double click, which Qt takes them for: the second tab they touch
        # is shown.
        for one, other in (("first", "second"), ("second", "first")):
            time.sleep(0.6)  # a tap of its own, not the second of a double click
            lesson.tap(tabs[one][0])
            time.sleep(0.15)
            lesson.tap(tabs[other][0])
            lesson.until(f"{name}: quick taps on the {one} tab, then the {other}, show the {other}",
                         tabs[other][1])
        # A tap beside the lesson takes the focus to the page; a tap on the tab already shown moves
        # nothing in Qt, yet a tablet's keyboard reaches the lesson again (Ctrl+Tab: the next tab).
        row = lesson.driver.execute_script(
            "const r = document.getElementById('touch-row').getBoundingClientRect(); return [r.x + 3, r.y + r.height / 2]")
        lesson.tap_css(*row)
        time.sleep(0.3)
        lesson.tap(FIRST_TAB)
        time.sleep(0.3)
        for kind in ("rawKeyDown", "keyUp"):
            lesson.cdp("Input.dispatchKeyEvent", {"type": kind, "key": "Tab", "code": "Tab", "modifiers": 2,
                                                  "windowsVirtualKeyCode": 9})
        lesson.until(f"{name}: after taps beside the lesson and on its tab, Ctrl+Tab shows the next tab",
                     tabs["second"][1])
        time.sleep(0.6)
        lesson.tap(FIRST_TAB)
        lesson.until(f"{name}: a tap on the first tab shows it again", tabs["first"][1])
        asked = lesson.keyboards_since()
        check(set(asked) == {"none"}, f"{name}: taps on buttons and tabs asked for keyboards: {asked}")
        print(f"{name}: in sight at {scale * 100:.0f} %; taps step once; the prompt by touch with a "
              f"keyboard of digits; no keyboard for buttons and tabs; a step back by touch; {zooms}")

        # Swipes and pinches during a run, then taps for a new one.
        again(lesson, name)
        # A pinch over the lesson zooms the page; turned, the page is unzoomed again, the lesson
        # as it was, its buttons in sight (a phone upright, where it cannot fit, has its own case).
        if name == "phone-landscape":
            return
        x, y = (coordinate / ratio for coordinate in lesson.point((426, 270)))
        lesson.pinch(x, y, 200)
        lesson.until(f"{name}: a pinch over the lesson zooms the page", lambda: lesson.zoom()[0] > 1.5)
        lesson.turn(height, width, ratio)
        lesson.ratio = ratio
        lesson.until_turned(f"{name}: turned, the zoom goes and the lesson fits again",
                     lambda: abs(lesson.zoom()[0] - 1) < 0.01 and lesson.find_window()
                     and lesson.shot.size[0] == round(height * ratio) and lesson.marked_lines() == [7])
        lesson.until(f"{name}: turned, the lesson's buttons in sight",
                     lambda: lesson.find_window() and lesson.dark_near(screens.STOP_ICON))
        in_sight(lesson, f"{name} turned", height, width, screens.STOP_ICON)
        print(f"{name}: a pinch zooms; turned, unzoomed, line 7 still marked, the whole window in sight")
        # Chromium's emulation takes no pinch after a turn: swipes only.
        again(lesson, f"{name} turned", zoom=False)


def again(lesson, name, zoom=True):
    """During a run: gestures, then Stop and a whole new run's taps, to line 7."""
    gestures(lesson, name, zoom)
    lesson.tap(STOP)
    lesson.until(f"{name}: a tap on Stop ends the run", lambda: lesson.marked_lines() == []
                 and lesson.dark_near(screens.START_ICON))
    taps_work(lesson, name, "7")
    print(f"{name}: after swipes{' and pinches (zoomed in and back out)' if zoom else ''} the lesson "
          "as it was; taps on Stop, the tabs, Start, Next, the prompt's field and OK work")


def phone_portrait(address):
    """A phone upright: even the lesson at 60 % is wider than the screen; swipes over the lesson
    reach its right edge."""
    width, height, ratio = PHONE_PORTRAIT
    with touch_screen(address, width, height, ratio) as lesson:
        lesson.until("upright: the lesson's code appears", lambda: any(
            lesson.take().getpixel((x, y)) == page.WHITE for x in range(0, 300, 10) for y in range(0, 900, 10)), LOADING)
        lesson.driver.execute_script(WATCH_KEYBOARD)
        scale, _, _, reach = lesson.zoom()
        check(reach > 0, "upright: the page is no wider than the phone, yet the lesson does not fit")
        for _ in range(4):
            lesson.swipe(width * 0.7, height * 0.3, -width * 0.6, 0)
        lesson.until("upright: swipes over the lesson scroll to its right edge",
                     lambda: lesson.zoom()[1] >= lesson.zoom()[3] - 1 and lesson.zoom()[3] > 0)
        print(f"phone upright: {reach:.0f} pixels wider than the screen, reached by swipes over the lesson")

        # Zoomed in by a pinch, then turned on its side: unzoomed, the whole lesson in sight.
        lesson.pinch(width / 2, height * 0.3, 200)
        lesson.until("upright: a pinch over the lesson zooms the page", lambda: lesson.zoom()[0] > 1.5)
        lesson.turn(height, width, ratio)
        lesson.until_turned("upright, zoomed, turned on its side: the zoom goes and the lesson fits",
                     lambda: abs(lesson.zoom()[0] - 1) < 0.01 and lesson.find_window()
                     and lesson.shot.size[0] == round(height * ratio))
        in_sight(lesson, "phone upright, zoomed, turned on its side", height, width)
        print("phone upright, zoomed and turned on its side: unzoomed, the whole window in sight")
        taps_work(lesson, "phone upright, then on its side", "42")
        gestures(lesson, "phone on its side", zoom=False)  # no pinch after a turn in Chromium's emulation
        lesson.tap(STOP)
        lesson.until("phone on its side: a tap on Stop ends the run", lambda: lesson.marked_lines() == []
                     and lesson.dark_near(screens.START_ICON))
        print("phone upright, then on its side: after its swipes and pinches, taps on the tabs, Start, "
              "Next, the prompt's field and OK work; then gestures, and Stop")


def main(folder, server, *names):
    with browser.served(folder, server) as address:
        for name in names or [*DEVICES, "phone-portrait"]:
            if name == "phone-portrait":
                phone_portrait(address)
            else:
                device(address, name)


if __name__ == "__main__":
    if len(sys.argv) < 3 or any(name not in [*DEVICES, "phone-portrait"] for name in sys.argv[3:]):
        sys.exit(__doc__)
    main(*sys.argv[1:])
