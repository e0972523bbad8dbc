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
import os
import re
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest import browser  # noqa: E402
from lessontest.run42 import N, RUN_42, SAID  # noqa: E402
from lessontest.webpage import (  # noqa: E402
    CELL_N, DESIGN, ENGINES, LOOP_BLUE, START_ICON, TIMEOUT, WHITE, YELLOW, check, dark, line_place,
    opened, said, without_webgl)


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
        lesson.press(N, Keys.ENTER)
        lesson.until(f"{N} is read into cell n, marked as just written",
                     lambda: not lesson.prompt_open() and lesson.at(CELL_N) == YELLOW)
        check(lesson.marked_lines() == [6], f"lines {lesson.marked_lines()} marked after readln")

        # What a screen reader is given: the step's words in the page's live region.
        said(lesson, SAID[1])

        # Back a step (a presenter remote's "previous"): line 7, then line 6 again, as it was.
        lesson.press(Keys.F8)
        lesson.until("F8 marks line 7", lambda: lesson.marked_lines() == [7])
        lesson.press(Keys.PAGE_UP)
        lesson.until("PageUp marks line 6 again, cell n as just written",
                     lambda: lesson.marked_lines() == [6] and lesson.at(CELL_N) == YELLOW)
        said(lesson, "Назад. " + SAID[1])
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
        expected = [step[0] for step in RUN_42[2:-1]]  # the lines from step 2 to the last before the end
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
        check(screen[:2] == RUN_42[-1][4][:2], f"the screen says {screen}")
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
