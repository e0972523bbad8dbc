#!/usr/bin/python3
"""The web page in Debian's Chromium, headless: what a pupil meets when closing the lesson's window,
closing the prompt with its own close button, and copying with a button focused. Each case on a
fresh page. The windows and their close buttons are found by their pixels. The prompt's close
button also in Firefox ESR and WebKitGTK, whose pointer and focus reach the page their own ways.

Usage: web-faults.py PAGE-FOLDER SERVE-SCRIPT [ENGINE] [CASE...]
  (ENGINE chromium by default, or firefox or webkit: there the prompt's close button only)
"""
import os
import sys
import time

from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from lessontest import browser, webpage as page  # noqa: E402

check, dark, TIMEOUT = page.check, page.dark, page.TIMEOUT
CELL_N, YELLOW, START_ICON = page.CELL_N, page.YELLOW, page.START_ICON


def click(lesson, place):
    """A click of the mouse's left button at a point of the page (of its pictures), as a pupil's:
    the X server's pointer for a browser that X drives, WebDriver's for WebKit, Chromium's own
    input events for headless Chromium."""
    x, y = place
    if isinstance(lesson, page.XdoLesson):
        lesson.window.xdotool("mousemove", "--window", lesson.window.window, str(x), str(y), "click", "1")
    elif isinstance(lesson, page.WebKitLesson):
        actions = ActionBuilder(lesson.driver)
        actions.pointer_action.move_to_location(x, y).click()
        actions.perform()
    else:
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            lesson.driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                                          {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})


def cross_in(shot, left, top, right, bottom):
    """The middle of the dark pixels (a close button's cross) in the box, or None."""
    dots = [(x, y) for x in range(left, right + 1) for y in range(top, bottom + 1)
            if dark(shot.getpixel((x, y)))]
    if len(dots) < 6:
        return None
    return (round(sum(x for x, _ in dots) / len(dots)), round(sum(y for _, y in dots) / len(dots)))


def window_close_button(lesson):
    """The lesson window's close button: the cross at the right end of its title bar."""
    left, top, right, _ = lesson.frame
    place = cross_in(lesson.shot, right - 30, top, right, lesson.origin[1] - 1)
    check(place is not None, f"no close button in the window's title bar {lesson.frame}")
    return place


def prompt_close_button(lesson):
    """The prompt's close button. The prompt's title bar is the topmost band of the frames' colour
    across the middle of the lesson; its right end is the prompt's right edge."""
    shot = lesson.shot
    colour = shot.getpixel((lesson.frame[0] + 1, (lesson.frame[1] + lesson.frame[3]) // 2))
    middle = (lesson.frame[0] + lesson.frame[2]) // 2
    rows = [y for y in range(lesson.origin[1] + 30, lesson.origin[1] + page.DESIGN[1] // 2)
            if all(shot.getpixel((x, y)) == colour for x in range(middle - 60, middle + 60))]
    check(rows, "the prompt's title bar is not across the middle")
    top, right = rows[0], middle
    while shot.getpixel((right + 1, top)) == colour:
        right += 1
    place = cross_in(shot, right - 30, top, right, top + 25)
    check(place is not None, f"no close button in the prompt's title bar (top {top}, right {right})")
    return place


def status(driver):
    """The page's own message and its button, if shown."""
    return driver.execute_script(
        "const s = document.getElementById('status');"
        "if (getComputedStyle(s).display === 'none') return null;"
        "const b = s.querySelector('button');"
        "return [s.firstChild ? s.firstChild.textContent : '', b ? b.textContent : ''];")


def run_to_prompt(lesson):
    lesson.press(Keys.F7)
    lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
    lesson.press(Keys.F8)
    lesson.until("F8 opens the prompt", lambda: lesson.marked_lines() == [6] and lesson.prompt_open())


def closing_the_window(lesson):
    """The window's close button during a run ends the lesson: the page says so in Russian and
    offers to start again, which brings a fresh lesson."""
    driver = lesson.driver
    run_to_prompt(lesson)
    lesson.press("42", Keys.ENTER)
    # By hand, so that the cell stays yellow however slowly the screenshots come.
    lesson.until("42 read", lambda: not lesson.prompt_open() and lesson.at(CELL_N) == YELLOW)
    lesson.press(Keys.F9)  # the run goes on by itself: closed with its timer running
    click(lesson, window_close_button(lesson))
    deadline = time.monotonic() + TIMEOUT
    while status(driver) is None and time.monotonic() < deadline:
        time.sleep(0.05)
    said = status(driver)
    check(said == ["Урок закрыт.", "Начать снова"], f"after the close button the page shows {said}")
    lesson.take()
    check(not lesson.find_window(), "the lesson's window is still drawn after it was closed")
    print("close button: the page says", said)

    driver.execute_script("document.querySelector('#status button').click()")
    lesson.until("the lesson's window appears again", lesson.find_window)
    lesson.until("no line marked in the new lesson", lambda: lesson.marked_lines() == [])
    lesson.press(Keys.F7)
    lesson.until("F7 marks line 5 in the new lesson", lambda: lesson.marked_lines() == [5])
    print("Начать снова: a new lesson that steps")


def closing_the_prompt(lesson):
    """The prompt's close button is Cancel: the prompt comes back with the text given last, all
    selected, so that what is typed replaces it; as after Escape."""
    run_to_prompt(lesson)
    cell_before = lesson.at(CELL_N)
    lesson.press("abc", Keys.ENTER)
    time.sleep(0.5)
    lesson.until("the prompt asks again after abc", lesson.prompt_open)
    for way in ("close button", "Escape"):
        if way == "Escape":
            lesson.press(Keys.ESCAPE)
        else:
            click(lesson, prompt_close_button(lesson))
        # The prompt closes and opens again at once: the cell stays as it was, the line marked.
        time.sleep(0.5)
        lesson.until(f"the prompt asks again after its {way}",
                     lambda: lesson.prompt_open() and lesson.marked_lines() == [6])
        check(lesson.at(CELL_N) == cell_before, f"cell n changed after the prompt's {way}")
    lesson.press("8", Keys.ENTER)
    lesson.until("8 replaces abc and is read into cell n",
                 lambda: not lesson.prompt_open() and lesson.at(CELL_N) == YELLOW)
    check(lesson.spoken() == "Строка 6: readln(n). n = 8", f"spoken: {lesson.spoken()!r}")
    print("the prompt's close button: asked again with abc selected, 8 read")


def copying_from_a_button(lesson):
    """Ctrl+C with a button focused copies nothing: what the pupil copied last in the lesson does
    not come back onto the clipboard."""
    driver = lesson.driver
    lesson.press(Keys.F7)
    lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
    copied = lesson.copy_text("Введите N:")
    lesson.press_ctrl(Keys.F2)
    lesson.until("Ctrl+F2 stops the program",
                 lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
    # The lesson names the focused control once the focus has settled (150 ms), after the repaint:
    # the newest message of the region.
    def focus():
        return driver.execute_script("const region = document.getElementById('lesson-focus');"
                                     "return region.lastElementChild ? region.lastElementChild.textContent : null")
    lesson.until("the page names Start as focused", lambda: focus() == "Start, кнопка")
    driver.execute_script("return navigator.clipboard.writeText('из другой программы')")
    lesson.press_ctrl("c")
    time.sleep(1)  # a copy, had there been one, reaches the clipboard within milliseconds
    now = lesson.clipboard()
    check(now == "из другой программы", f"Ctrl+C on Start put {now!r} on the clipboard (copied before: {copied!r})")
    # Copying from the screen still works after it, with what the screen shows now.
    again = lesson.copy_text("Введите N:")
    check("Программа закончена" in again, f"the screen copied as {again!r}, before as {copied!r}")
    print("Ctrl+C on Start: the clipboard kept what it had")


CASES = {"close-window": closing_the_window, "close-prompt": closing_the_prompt,
         "copy-button": copying_from_a_button}


def main(folder, server, *names):
    engine = names[0] if names and names[0] in page.ENGINES else "chromium"
    names = [name for name in names if name != engine] or (
        list(CASES) if engine == "chromium" else ["close-prompt"])
    with browser.served(folder, server) as address:
        for name in names:
            with page.opened(engine, address) as lesson:
                lesson.until("the lesson's window appears", lesson.find_window)
                lesson.until("no line marked at the start", lambda: lesson.marked_lines() == [])
                CASES[name](lesson)


if __name__ == "__main__":
    main(*sys.argv[1:])
