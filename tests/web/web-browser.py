#!/usr/bin/python3
"""The lesson's web page in a browser engine, driven with the keys a pupil presses. Reads colours
at the design's places from screenshots.

Usage: web-browser.py [ENGINE] PAGE-FOLDER SERVE-SCRIPT [keys]
  chromium  headless Chromium through WebDriver (the default)
  firefox   Firefox ESR on a private Xvfb, keys from xdotool (Debian has no geckodriver)
  webkit    WebKitGTK (Safari's engine) through webkit2gtk-driver, on a private Xvfb
With "keys" after them (Chromium; WebKitGTK without Num Lock's number pad): each key of the lesson's key table from outside the
lesson instead.
"""
import contextlib
import io
import os
import re
import sys
import time

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import browser  # noqa: E402

DESIGN = (852, 541)
YELLOW = (255, 255, 0)   # the running line, and a cell just written
WHITE = (255, 255, 255)  # a code line not running
LOOP_BLUE = (0, 0, 255)  # the loop block's text
TIMEOUT = 20             # seconds for anything the page does; far above what it needs


def line_place(k):
    """A point on code line k, right of its text (the design's line k: x 48, y 25 + 27k, 386 x 27)."""
    return 48 + 380, 25 + 27 * k + 13


CELL_N = (441 + 8, 122 + 8)  # inside cell n's border, clear of its value
START_ICON = (2 + 18, 498 + 20)  # the Start button's glyph: dark when enabled, light when not


class Lesson:
    """The lesson in a browser driven through WebDriver (Chromium, WebKitGTK)."""
    reads_page = True  # the page's own state can be asked for (a script run in it)

    def __init__(self, driver):
        self.driver = driver
        self.origin = None  # the lesson's client area in the page, found by find_window
        self.frame = None
        self.shot = None

    def take(self):
        png = self.driver.get_screenshot_as_png()
        self.shot = Image.open(io.BytesIO(png)).convert("RGB")
        return self.shot

    def at(self, place):
        return self.shot.getpixel((self.origin[0] + place[0], self.origin[1] + place[1]))

    def press(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def press_ctrl(self, key):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()

    def press_apart(self, milliseconds, first, second):
        """Two keys, the second pressed so many milliseconds after the first."""
        chain = ActionChains(self.driver).send_keys(first)
        if milliseconds:
            chain.pause(milliseconds / 1000)
        chain.send_keys(second).perform()

    def clipboard(self):
        return self.driver.execute_async_script(
            "const done = arguments[0];"
            "navigator.clipboard.readText().then(done, error => done('(unreadable: ' + error + ')'));")

    def clear_clipboard(self):
        self.driver.execute_script("return navigator.clipboard.writeText('')")

    def copy_text(self, starting):
        """Tab through the controls, as a pupil would, to the text that starts so; select all and
        copy. Returns what reached the browser's clipboard."""
        for _ in range(12):
            self.clear_clipboard()
            self.press(Keys.TAB)
            self.press_ctrl("a")
            self.press_ctrl("c")
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                copied = self.clipboard()
                if copied.startswith(starting):
                    return copied
                time.sleep(0.05)
        raise AssertionError(f"no text starting {starting!r} could be copied; last: {copied!r}")

    def script(self, source):
        """Runs source in the page; returns what it returns."""
        return self.driver.execute_script(source)

    def spoken(self):
        """What the lesson last gave the page's live region for a screen reader to say; None where
        the page cannot be read."""
        if not self.reads_page:
            return None
        # Each message is an element of its own, the last one added the newest.
        return self.script("const region = document.getElementById('lesson-speech');"
                           "return region.lastElementChild ? region.lastElementChild.textContent : null")

    def new_message(self):
        """Whether a message came since the last call (which marks the region's messages seen)."""
        return self.script("const region = document.getElementById('lesson-speech');"
                           "const fresh = region.querySelector('div:not([data-seen])') !== null;"
                           "for (const m of region.children) m.dataset.seen = '';"
                           "return fresh")

    def messages(self):
        """How many messages the page's live region holds."""
        return self.script("return document.getElementById('lesson-speech').childElementCount")

    def switch_tab(self):
        """To the lesson's other tab (it has two)."""
        self.press_ctrl(Keys.TAB)

    def second_tab(self):
        """Whether the second tab, the program's text in one white box, shows: white where the
        first tab has cell n and the Start button."""
        return self.at(CELL_N) == WHITE and self.at(START_ICON) == WHITE

    def until(self, what, condition, timeout=TIMEOUT):
        """Screenshots until condition() holds, or fails after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            self.take()
            if condition():
                return
            if time.monotonic() > deadline:
                self.shot.save(os.path.join(os.environ.get("WEB_TEST_OUT", "."), "web-failure.png"))
                raise AssertionError(f"not within {timeout} s: {what} (screenshot: web-failure.png)")
            time.sleep(0.05)

    def find_window(self):
        """The lesson's window frame: what is lighter than the page's background around the middle
        (the window's drop shadow only darkens the background)."""
        shot = self.take()
        background = sum(shot.getpixel((2, 2)))
        width, height = shot.size

        def window_at(x, y):
            return sum(shot.getpixel((x, y))) > background + 3 * 24

        middle_row = [x for x in range(width) if window_at(x, height // 3)]
        middle_column = [y for y in range(height) if window_at(width // 2, y)]
        if not middle_row or not middle_column:
            return False
        left, right = min(middle_row), max(middle_row)
        top = min(middle_column)
        border = (right - left + 1 - DESIGN[0]) // 2
        # The frame's bottom edge: where the background comes back below the top, at its left border.
        bottom = top
        while bottom + 1 < height and window_at(left, bottom + 1):
            bottom += 1
        self.frame = (left, top, right, bottom)
        self.origin = (left + border, bottom - border - DESIGN[1] + 1)
        return True

    def marked_lines(self):
        return [k for k in range(1, 16) if yellow(self.at(line_place(k)))]

    def has_colour(self, k, colour):
        """Whether some pixel of code line k's text has the colour."""
        x0, y = line_place(k)
        return any(self.at((x, y + dy)) == colour for x in range(48, x0) for dy in (-4, 0, 4))

    def prompt_open(self):
        """The prompt is centred on the page, over the lesson's window: its frame, of the colour of
        the lesson's own frame, crosses the middle of the page as a band at least 120 pixels wide,
        which the lesson's window has nowhere in its upper half."""
        frame_colour = self.shot.getpixel((self.frame[0] + 1, (self.frame[1] + self.frame[3]) // 2))
        middle = (self.frame[0] + self.frame[2]) // 2
        return any(all(self.shot.getpixel((x, y)) == frame_colour for x in range(middle - 60, middle + 60))
                   for y in range(self.origin[1] + 30, self.origin[1] + DESIGN[1] // 2))


class WebKitLesson(Lesson):
    """The lesson in WebKitGTK: WebDriver's keys and pictures, but a script driven from outside may
    not read the clipboard (NotAllowedError: WebKit lets a page read it only on the user's own
    paste): what a pupil copied is read from the X clipboard the browser puts it on, as another
    program would paste it."""

    def clipboard(self):
        return browser.x_clipboard(self.driver.display)

    def clear_clipboard(self):
        pass  # nothing else copies here: a copy that fails leaves the last one, which copy_text sees


class XdoLesson(Lesson):
    """The lesson in a browser window that X drives (Firefox ESR: no WebDriver on Debian 12):
    xdotool's keys, the window's pixels, the X clipboard. The page itself is read through the
    browser's own remote protocol where the window has one (its .page), else not at all."""
    KEYS = {Keys.F2: "F2", Keys.F6: "F6", Keys.F7: "F7", Keys.F8: "F8", Keys.F9: "F9",
            Keys.ENTER: "Return", Keys.ESCAPE: "Escape", Keys.TAB: "Tab",
            Keys.PAGE_DOWN: "Next", Keys.PAGE_UP: "Prior", Keys.ARROW_LEFT: "Left", Keys.ARROW_RIGHT: "Right",
            "=": "equal", "+": "plus", "-": "minus"}

    def __init__(self, window):
        super().__init__(None)
        self.window = window  # a browser.XWindow
        self.reads_page = window.page is not None

    def script(self, source):
        return self.window.page.execute_script(source)

    def take(self):
        self.shot = Image.open(io.BytesIO(self.window.screenshot())).convert("RGB")
        return self.shot

    def names(self, keys):
        """xdotool's names for Selenium's keys; a string of characters is those characters."""
        for key in keys:
            if key in self.KEYS:
                yield self.KEYS[key]
            else:
                yield from key

    def press(self, *keys):
        self.window.xdotool("key", "--delay", "40", *self.names(keys))

    def press_ctrl(self, key):
        self.window.xdotool("key", "ctrl+" + next(self.names([key])))

    def press_apart(self, milliseconds, first, second):
        self.window.xdotool("key", "--delay", str(milliseconds), *self.names([first, second]))

    def clipboard(self):
        return self.window.clipboard()

    def switch_tab(self):
        """Firefox keeps Ctrl+Tab and Ctrl+PageDown for its own tabs: the page gets their key-up but
        never their key-down, so Qt never sees them. A pupil reaches the lesson's tab bar with Tab
        instead and moves along it with an arrow key (which elsewhere only moves a text cursor)."""
        self.take()
        first = not self.second_tab()
        for _ in range(12):
            self.press(Keys.TAB, Keys.ARROW_RIGHT if first else Keys.ARROW_LEFT)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline:
                self.take()
                if self.second_tab() == first:
                    return
                time.sleep(0.05)
        raise AssertionError("Tab and an arrow key never reached the other tab")

    def clear_clipboard(self):
        pass  # as in WebKit: copy_text tells a new copy by its start


def yellow(colour):
    """The running line's yellow, also where the open prompt's drop shadow darkens it a little."""
    red, green, blue = colour
    return red >= 200 and abs(red - green) <= 8 and blue <= 40


def dark(colour):
    return sum(colour) < 3 * 100


def check(condition, message):
    if not condition:
        raise AssertionError(message)


ENGINES = ("chromium", "firefox", "webkit")


@contextlib.contextmanager
def opened(engine, address, webgl=True):
    """The page at address in a fresh browser of the engine, with or without WebGL; yields its
    Lesson."""
    if engine == "chromium":
        with browser.chromium(extra_flags=[] if webgl else ["--disable-3d-apis"]) as driver:
            driver.execute_cdp_cmd("Browser.grantPermissions", {
                "origin": address.rstrip("/"),
                "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
            driver.get(address)
            yield Lesson(driver)
    elif engine == "firefox":
        with browser.firefox(address, preferences=None if webgl else {"webgl.disabled": True},
                             readable=True) as window:
            yield XdoLesson(window)
    elif engine == "webkit":
        with browser.webkit(webgl=webgl) as driver:
            driver.get(address)
            yield WebKitLesson(driver)
    else:
        raise ValueError(f"no engine {engine!r}: one of {ENGINES}")


def without_webgl(address, engine="chromium"):
    """A browser without WebGL (turned off on some school computers) still shows the lesson: Qt
    draws its widgets on a 2D canvas."""
    with opened(engine, address, webgl=False) as lesson:
        check(lesson.script("return document.createElement('canvas').getContext('webgl') === null"),
              "WebGL is not off in this browser")
        lesson.until("the lesson's window appears without WebGL", lesson.find_window)
        lesson.until("the code lines are drawn without WebGL",
                     lambda: lesson.at(line_place(1)) == WHITE)
        print(f"{engine} without WebGL: the window appears at", lesson.frame)


def said(lesson, expected):
    """The page's live region holds what a screen reader is to say."""
    spoken = lesson.spoken()
    check(spoken == expected, f"spoken: {spoken!r}, not {expected!r}")


def main(engine, folder, server):
    with browser.served(folder, server) as address:
        without_webgl(address, engine)
        with_keys(address, engine)


def with_keys(address, engine="chromium"):
    with opened(engine, address) as lesson:
        lesson.until("the lesson's window appears", lesson.find_window)
        left, top, right, bottom = lesson.frame
        width, _ = lesson.shot.size
        border = lesson.origin[0] - left
        check(0 <= border <= 8 and right - left + 1 == DESIGN[0] + 2 * border,
              f"the window is {right - left + 1} pixels wide with its frame, not {DESIGN[0]}")
        check(abs(left - (width - 1 - right)) <= 1, f"the window is not centred: {lesson.frame}")
        lesson.until("no line marked at the start", lambda: lesson.marked_lines() == [])
        check(lesson.at(line_place(1)) == WHITE, f"line 1 is {lesson.at(line_place(1))}, not white")

        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
        check(not dark(lesson.at(START_ICON)), "Start is still enabled while the program runs")
        lesson.press_ctrl(Keys.F2)
        lesson.until("Ctrl+F2 stops the program",
                     lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5 again", lambda: lesson.marked_lines() == [5])
        lesson.press(Keys.F8)
        lesson.until("F8 marks line 6 and opens the prompt",
                     lambda: lesson.marked_lines() == [6] and lesson.prompt_open())
        cell_before = lesson.at(CELL_N)

        # Not a number: the prompt asks again and nothing is read.
        lesson.press("abc", Keys.ENTER)
        time.sleep(0.5)
        lesson.until("the prompt asks again after abc",
                     lambda: lesson.prompt_open() and lesson.marked_lines() == [6])
        check(lesson.at(CELL_N) == cell_before, "cell n changed after abc")

        # The prompt holds "abc", all selected: typing replaces it.
        lesson.press("42", Keys.ENTER)
        lesson.until("42 is read into cell n, marked as just written",
                     lambda: not lesson.prompt_open() and lesson.at(CELL_N) == YELLOW)
        check(lesson.marked_lines() == [6], f"lines {lesson.marked_lines()} marked after readln")

        # What a screen reader is given: the step's words in the page's live region.
        said(lesson, "Строка 6: readln(n). n = 42")

        # Back a step (a presenter remote's "previous"): line 7, then line 6 again, as it was.
        lesson.press(Keys.F8)
        lesson.until("F8 marks line 7", lambda: lesson.marked_lines() == [7])
        lesson.press(Keys.PAGE_UP)
        lesson.until("PageUp marks line 6 again, cell n as just written",
                     lambda: lesson.marked_lines() == [6] and lesson.at(CELL_N) == YELLOW)
        said(lesson, "Назад. Строка 6: readln(n). n = 42")
        print("PageUp: back to line 6, said as such")
        # Where the lesson is: F6, and F2 for a browser that keeps F6 (GNOME Web). Said again, the
        # same words are a new message.
        where = "Строка 6: readln(n). n = 42, a: нет значения, s: нет значения"
        for key in (Keys.F6, Keys.F2, Keys.F2):
            lesson.new_message()
            lesson.press(key)
            lesson.until(f"{'F6' if key == Keys.F6 else 'F2'} says where the lesson is",
                         lambda: lesson.new_message() and lesson.spoken() == where)
            time.sleep(0.3)
            check(lesson.spoken() == where and lesson.marked_lines() == [6],
                  f"after F6 or F2: {lesson.spoken()!r}, lines {lesson.marked_lines()}")
        print("F6 and F2: where the lesson is, said each time")

        # A remote's "next" then "previous" in quick succession act in the order pressed: line 7
        # and back to line 6, never line 5 and the prompt again.
        for milliseconds in (0, 30, 80):
            lesson.press_apart(milliseconds, Keys.PAGE_DOWN, Keys.PAGE_UP)
            time.sleep(0.5)
            lesson.until(f"PageDown, PageUp {milliseconds} ms apart: line 6 again",
                         lambda: lesson.marked_lines() == [6] and not lesson.prompt_open())
            time.sleep(0.5)  # a key acting late would show by now
            lesson.take()
            check(lesson.marked_lines() == [6] and not lesson.prompt_open(),
                  f"PageDown, PageUp {milliseconds} ms apart: lines {lesson.marked_lines()} marked, "
                  f"the prompt {'open' if lesson.prompt_open() else 'closed'}")
        print("PageDown, PageUp 0, 30 and 80 ms apart at line 6: line 6 again, no prompt")

        # Through the loop by hand: 42 has two digits. The loop's lines are blue while it runs.
        expected = [7, 8, 10, 11, 12, 8, 10, 11, 12, 8, 14]
        for line in expected:
            lesson.press(Keys.F8)
            lesson.until(f"F8 marks line {line}", lambda: lesson.marked_lines() == [line])
            if line == 10:
                check(lesson.has_colour(9, LOOP_BLUE), "line 9 (begin) is not blue in the loop")
        # Past "end.": the program has ended, and the PageUp that follows has nothing to go back to.
        lesson.press_apart(80, Keys.PAGE_DOWN, Keys.PAGE_UP)
        time.sleep(0.5)
        lesson.until("the program ends: no line marked, Start enabled again",
                     lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
        said(lesson, "Назад некуда")
        print("by hand: lines", [5, 6] + expected, "then the end")
        check(1 <= lesson.messages() <= 8, f"the live region keeps {lesson.messages()} messages")

        # What the program wrote, copied from the screen.
        screen = lesson.copy_text("Введите N:").splitlines()
        check(screen[:2] == ["Введите N: 42", "Сумма цифр = 6"], f"the screen says {screen}")
        print("the screen:", screen)

        # The second tab: the program's text, to copy into a real Pascal compiler.
        lesson.switch_tab()
        lesson.until("the second tab shows", lesson.second_tab)
        program = lesson.copy_text("program lab;").splitlines()
        check(len(program) == 15 and program[-1] == "end.", f"the program copied: {program}")
        lesson.switch_tab()
        lesson.until("the first tab shows again", lambda: not lesson.second_tab())
        print("the program's text: 15 lines copied")

        # Automatic: F9 runs to the prompt, waits there, and goes on by itself after the answer.
        lesson.press(Keys.F9)
        lesson.until("F9 runs to the prompt", lambda: lesson.prompt_open() and lesson.marked_lines() == [6])
        lesson.press("7", Keys.ENTER)
        seen, times = [6], [time.monotonic()]
        deadline = time.monotonic() + 30
        while len(seen) < 8 and time.monotonic() < deadline:
            lesson.take()
            marked = lesson.marked_lines()
            if len(marked) == 1 and marked[0] != seen[-1]:
                seen.append(marked[0])
                times.append(time.monotonic())
        check(seen == [6, 7, 8, 10, 11, 12, 8, 14], f"automatic run marked {seen}")
        # The mean over the run: screenshots come at uneven moments, a single interval may not.
        mean = (times[-1] - times[1]) / (len(times) - 2)
        check(0.85 <= mean <= 2.0, f"automatic steps {mean:.2f} s apart, not one a second")
        lesson.until("the automatic run ends by itself",
                     lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
        print(f"automatic: lines {seen}, {mean:.2f} s a step")

KEY_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "ui", "keytable.h")


def table_keys():
    """(action, Qt's portable text) for each key of the lesson's key table that a web page has."""
    source = open(KEY_TABLE, encoding="utf-8").read()
    entries = re.findall(r'\{Action::(\w+),\s*\{\{(.*?)\}\},\s*"[^"]*",\s*(?:"\w+"|nullptr),\s*'
                         r'(?:true|false),\s*(true|false)\}', source, flags=re.S)
    check(len(entries) >= 10, f"the key table read as {entries}")
    return [(action, sequence) for action, keys, desktop_only in entries if desktop_only == "false"
            for sequence in re.findall(r'\{"([^"]+)"', keys)]


NAMED = {"PgDown": Keys.PAGE_DOWN, "PgUp": Keys.PAGE_UP, "Esc": Keys.ESCAPE}
NUMBER_PAD = {"+": Keys.ADD, "-": Keys.SUBTRACT, "0": Keys.NUMPAD0}


def press_sequence(driver, sequence):
    """Presses a key written in Qt's portable text (Ctrl+Shift++, Ctrl+Num+0, PgUp)."""
    modifiers, name, number_pad = [], sequence, False
    while re.match(r"(Ctrl|Shift|Num)\+.", name):
        modifier, name = name.split("+", 1)
        if modifier == "Num":
            number_pad = True
        else:
            modifiers.append(Keys.CONTROL if modifier == "Ctrl" else Keys.SHIFT)
    if number_pad:
        key = NUMBER_PAD.get(name)
    elif re.fullmatch(r"F\d+", name):
        key = getattr(Keys, name)
    else:
        key = NAMED.get(name, name if len(name) == 1 else None)
    check(key is not None, f"the test cannot press {sequence}")
    chain = ActionChains(driver)
    for modifier in modifiers:
        chain.key_down(modifier)
    chain.send_keys(key)
    for modifier in reversed(modifiers):
        chain.key_up(modifier)
    chain.perform()


WINDOW_WIDTH = """
const host = document.querySelector("#screen > #qt-shadow-container");
const widths = host && host.shadowRoot
    ? Array.from(host.shadowRoot.querySelectorAll(".qt-window"), (w) => w.getBoundingClientRect().width) : [];
return widths.length ? Math.max(...widths) : 0;
"""


def every_key(address, engine):
    """Each key of the lesson's table, pressed after a click on the page's footer (the focus out of
    the lesson), reaches the lesson: what its action does is seen. What puts the lesson in the
    state to see it is typed into Qt's own text field, which needs nothing of the page."""
    with opened(engine, address) as lesson:
        driver = lesson.driver
        lesson.until("the lesson's window appears", lesson.find_window)

        def inside(*keys, ctrl=False):
            lesson.script("lessonQtInput().focus()")
            for key in keys:
                lesson.press_ctrl(key) if ctrl else lesson.press(key)
                time.sleep(0.1)

        def width():
            return lesson.script(WINDOW_WIDTH)

        def settled(what, condition):
            lesson.until(what, condition)
            time.sleep(0.3)

        def at_read():
            """Stopped, started again and N = 42 read: line 6, by hand."""
            inside(Keys.F2, ctrl=True)
            settled("stopped", lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
            inside(Keys.F7, Keys.F8)
            lesson.until("the prompt", lesson.prompt_open)
            inside("4", "2", Keys.ENTER)
            settled("42 read", lambda: lesson.spoken() == "Строка 6: readln(n). n = 42")
            lesson.new_message()

        def message(what, starting, timeout=TIMEOUT):
            lesson.until(what, lambda: lesson.new_message() and lesson.spoken().startswith(starting), timeout)

        def normal_size():
            inside(Keys.ESCAPE)
            inside("0", ctrl=True)
            time.sleep(0.5)
            return width()

        def larger():
            before = normal_size()
            inside("=", ctrl=True)
            settled("larger", lambda: width() > before)
            return before

        # For each action: (what makes it seen, then the check after its key).
        def start():
            inside(Keys.F2, ctrl=True)
            settled("stopped", lambda: dark(lesson.at(START_ICON)))
            lesson.new_message()
            return lambda what: message(what, "Строка 5")

        def next_step():
            at_read()
            return lambda what: message(what, "Строка 7")

        def back():
            at_read()
            inside(Keys.F8)
            message("line 7", "Строка 7")
            return lambda what: message(what, "Назад. Строка 6")

        def stop():
            at_read()
            return lambda what: lesson.until(
                what, lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))

        def automatic():
            at_read()
            return lambda what: (message(what, "Строка 7", 5), message(what + ", and on by itself", "Строка 8", 5))

        def pause():
            at_read()
            inside(Keys.F9)
            message("automatic steps", "Строка 7", 5)

            def paused(what):
                time.sleep(0.3)
                lesson.new_message()
                time.sleep(2.5)
                check(not lesson.new_message(), f"{what}: the automatic run goes on")
            return paused

        def where():
            at_read()
            return lambda what: message(what, "Строка 6: readln(n). n = 42, ")

        def zoom_in():
            before = normal_size()
            return lambda what: lesson.until(what, lambda: width() > before)

        def zoom_out():
            larger()
            before = width()
            return lambda what: lesson.until(what, lambda: width() < before)

        def zoom_reset():
            normal = larger()
            return lambda what: lesson.until(what, lambda: abs(width() - normal) < 0.5)

        def full_screen():
            before = normal_size()
            return lambda what: lesson.until(what, lambda: width() > before + 100)

        def leave_full_screen():
            normal = normal_size()
            inside(Keys.F11)
            settled("full screen", lambda: width() > normal + 100)
            return lambda what: lesson.until(what, lambda: abs(width() - normal) < 0.5)

        seen = {"Start": start, "Next": next_step, "Back": back, "Stop": stop, "Auto": automatic,
                "Pause": pause, "Where": where, "ZoomIn": zoom_in, "ZoomOut": zoom_out,
                "ZoomReset": zoom_reset, "FullScreen": full_screen, "LeaveFullScreen": leave_full_screen}
        footer = driver.find_element("css selector", "footer")
        keys = table_keys()
        for action, sequence in keys:
            check(action in seen, f"nothing here sees what {action} does")
            then = seen[action]()
            ActionChains(driver).move_to_element_with_offset(footer, 0, 0).click().perform()
            check(lesson.script("return document.activeElement === document.body"),
                  "the click on the footer left the focus in the lesson")
            press_sequence(driver, sequence)
            then(f"{sequence} after a click on the footer: {action}")
            print(f"{sequence}: {action}, from the footer")
        print(f"{engine}: all {len(keys)} keys of the table reach the lesson from the page")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if len(arguments) == 2:
        arguments.insert(0, "chromium")
    if len(arguments) == 4 and arguments[3] == "keys" and arguments[0] != "firefox":
        with browser.served(arguments[1], arguments[2]) as address:
            every_key(address, arguments[0])
        sys.exit()
    if len(arguments) != 3 or arguments[0] not in ENGINES:
        sys.exit(__doc__)
    main(*arguments)
