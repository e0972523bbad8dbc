"""The lesson's web page in a browser engine, and how to read it: colours at the design's places
from screenshots, keys as a pupil presses them (WebDriver, or xdotool for Firefox ESR), the page's
live region. Shared by the web page's tests.
"""
import contextlib
import io
import os
import time

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from . import browser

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
