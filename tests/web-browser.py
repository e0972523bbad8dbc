#!/usr/bin/python3
"""The lesson's web page in Debian's Chromium, headless, driven through WebDriver with the keys a
pupil presses. Reads colours at the design's places from screenshots.

Usage: web-browser.py PAGE-FOLDER SERVE-SCRIPT
"""
import io
import os
import sys
import time

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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

    def clipboard(self):
        return self.driver.execute_async_script(
            "const done = arguments[0];"
            "navigator.clipboard.readText().then(done, error => done('(unreadable: ' + error + ')'));")

    def copy_text(self, starting):
        """Tab through the controls, as a pupil would, to the text that starts so; select all and
        copy. Returns what reached the browser's clipboard."""
        for _ in range(12):
            self.driver.execute_script("return navigator.clipboard.writeText('')")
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

    def spoken(self):
        """What the lesson last gave the page's live region for a screen reader to say."""
        return self.driver.execute_script(
            "return document.getElementById('lesson-speech').textContent").rstrip("\u00a0")

    def until(self, what, condition):
        """Screenshots until condition() holds, or fails after TIMEOUT seconds."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            self.take()
            if condition():
                return
            if time.monotonic() > deadline:
                self.shot.save(os.path.join(os.environ.get("WEB_TEST_OUT", "."), "web-failure.png"))
                raise AssertionError(f"not within {TIMEOUT} s: {what} (screenshot: web-failure.png)")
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


def yellow(colour):
    """The running line's yellow, also where the open prompt's drop shadow darkens it a little."""
    red, green, blue = colour
    return red >= 200 and abs(red - green) <= 8 and blue <= 40


def dark(colour):
    return sum(colour) < 3 * 100


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def without_webgl(address):
    """A browser without WebGL (turned off on some school computers) still shows the lesson: Qt
    draws its widgets on a 2D canvas."""
    with browser.chromium(extra_flags=["--disable-3d-apis"]) as driver:
        check(driver.execute_script(
            "return document.createElement('canvas').getContext('webgl') === null"),
            "WebGL is not off in this browser")
        driver.get(address)
        lesson = Lesson(driver)
        lesson.until("the lesson's window appears without WebGL", lesson.find_window)
        lesson.until("the code lines are drawn without WebGL",
                     lambda: lesson.at(line_place(1)) == WHITE)
        print("without WebGL: the window appears at", lesson.frame)


def main(folder, server):
    with browser.served(folder, server) as address:
        without_webgl(address)
        with_keys(address)


def with_keys(address):
    with browser.chromium() as driver:
        lesson = Lesson(driver)
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": address.rstrip("/"), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        driver.get(address)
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
        check(lesson.spoken() == "Строка 6: readln(n). n = 42", f"spoken: {lesson.spoken()!r}")

        # Back a step (a presenter remote's "previous"): line 7, then line 6 again, as it was.
        lesson.press(Keys.F8)
        lesson.until("F8 marks line 7", lambda: lesson.marked_lines() == [7])
        lesson.press(Keys.PAGE_UP)
        lesson.until("PageUp marks line 6 again, cell n as just written",
                     lambda: lesson.marked_lines() == [6] and lesson.at(CELL_N) == YELLOW)
        check(lesson.spoken() == "Назад. Строка 6: readln(n). n = 42", f"spoken: {lesson.spoken()!r}")
        print("PageUp: back to line 6, said as such")

        # Through the loop by hand: 42 has two digits. The loop's lines are blue while it runs.
        expected = [7, 8, 10, 11, 12, 8, 10, 11, 12, 8, 14]
        for line in expected:
            lesson.press(Keys.F8)
            lesson.until(f"F8 marks line {line}", lambda: lesson.marked_lines() == [line])
            if line == 10:
                check(lesson.has_colour(9, LOOP_BLUE), "line 9 (begin) is not blue in the loop")
        lesson.press(Keys.PAGE_DOWN)  # past "end.": the program has ended
        lesson.until("the program ends: no line marked, Start enabled again",
                     lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
        print("by hand: lines", [5, 6] + expected, "then the end")

        # What the program wrote, copied from the screen.
        screen = lesson.copy_text("Введите N:").splitlines()
        check(screen[:2] == ["Введите N: 42", "Сумма цифр = 6"], f"the screen says {screen}")
        print("the screen:", screen)

        # The second tab: the program's text, to copy into a real Pascal compiler.
        lesson.press_ctrl(Keys.TAB)
        program = lesson.copy_text("program lab;").splitlines()
        check(len(program) == 15 and program[-1] == "end.", f"the program copied: {program}")
        lesson.press_ctrl(Keys.TAB)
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

if __name__ == "__main__":
    main(*sys.argv[1:3])
