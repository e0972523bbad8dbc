#!/usr/bin/python3
"""The served page without the network after one visit, in headless Chromium: the page is loaded
once from 127.0.0.1, the server is stopped, and a reload still shows the lesson, which runs to its
end by keys. Then a new build of the page (the page changed, its service worker rewritten) is served
on the same address: the next visit shows the new page, and the kept copy becomes the new one.

Chromium also reads the page's web app manifest (for a home screen) without errors.

Usage: web-offline.py PAGE-FOLDER SERVE-SCRIPT OFFLINE-SCRIPT
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import browser  # noqa: E402

page = browser.script(os.path.join(HERE, "web-browser.py"))
check = page.check
LOADING = 120  # compiling 13 MB of WebAssembly on a loaded machine
MARK = "lesson-build-mark"


@contextlib.contextmanager
def server(script, folder, port):
    """The page server on 127.0.0.1:port (0: a free one); yields the port."""
    process = subprocess.Popen([script, folder, str(port)], stdout=subprocess.PIPE, text=True)
    try:
        line = process.stdout.readline()
        check("http://127.0.0.1:" in line, f"the page server did not start: {line!r}")
        yield int(line.split("http://127.0.0.1:")[1].split("/")[0])
    finally:
        process.terminate()
        process.wait(timeout=10)


def shown(driver):
    lesson = page.Lesson(driver)
    lesson.until("the lesson's window appears", lambda: lesson.find_window() and
                 lesson.at(page.line_place(1)) == page.WHITE, LOADING)
    return lesson


def kept(driver):
    """The names of the caches the page's service worker keeps, once it is active."""
    return driver.execute_async_script(
        "const done = arguments[0];"
        "navigator.serviceWorker.ready.then(() => caches.keys()).then(done, (e) => done(String(e)));")


def until_kept(lesson, what, condition):
    lesson.until(what, lambda: condition(kept(lesson.driver)), 60)
    return kept(lesson.driver)


def mark(driver):
    return driver.execute_script(f"const m = document.querySelector('meta[name={MARK}]');"
                                 "return m ? m.content : ''")


def to_the_end(lesson):
    """A whole run by keys, N = 42."""
    lesson.press(Keys.F7)
    lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
    lesson.press(Keys.F8)
    lesson.until("F8 opens the prompt", lambda: lesson.marked_lines() == [6] and lesson.prompt_open())
    lesson.press("42", Keys.ENTER)
    lesson.until("42 goes into cell n", lambda: not lesson.prompt_open() and lesson.at(page.CELL_N) == page.YELLOW)
    for line in [7, 8, 10, 11, 12, 8, 10, 11, 12, 8, 14]:
        lesson.press(Keys.F8)
        lesson.until(f"F8 marks line {line}", lambda: lesson.marked_lines() == [line])
    lesson.press(Keys.F8)
    lesson.until("the program ends", lambda: lesson.marked_lines() == [] and page.dark(lesson.at(page.START_ICON)))


def main(folder, serve, offline):
    with tempfile.TemporaryDirectory(prefix="lesson-offline-") as scratch, browser.chromium() as driver:
        copy = os.path.join(scratch, "page")
        shutil.copytree(folder, copy)
        with server(serve, copy, 0) as port:
            address = f"http://127.0.0.1:{port}/"
            driver.get(address)
            lesson = shown(driver)
            first = until_kept(lesson, "the page's files are kept", lambda names: len(names) == 1)
            # The manifest that puts the lesson on a home screen, as Chromium reads it.
            manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
            check(manifest.get("url", "").endswith("/digit-sum-lesson.webmanifest") and not manifest.get("errors"),
                  f"the web app manifest: {manifest.get('url')!r}, {manifest.get('errors')}")
            read = json.loads(manifest["data"])
            check(read.get("display") == "standalone" and read.get("start_url") and read.get("icons"),
                  f"the web app manifest lacks what a home screen needs: {read}")
        print("first visit: the page kept as", first, "; its manifest read without errors")

        driver.refresh()  # no server now
        lesson = shown(driver)
        to_the_end(lesson)
        print("without the network: the page opens again and runs to the end by keys")

        # A new build: the page changed, its service worker written again for it.
        index = os.path.join(copy, "index.html")
        with open(index, encoding="utf-8") as file:
            text = file.read()
        with open(index, "w", encoding="utf-8") as file:
            file.write(text.replace("<head>", f'<head>\n<meta name="{MARK}" content="second">', 1))
        subprocess.run([offline, copy], check=True)
        with server(serve, copy, port):
            driver.refresh()
            lesson = shown(driver)
            check(mark(driver) == "second", "the network is back, yet the old page is shown")
            second = until_kept(lesson, "the new build replaces the kept copy",
                                lambda names: len(names) == 1 and names != first)
        print("the network back: the new page is shown, kept as", second)

        driver.refresh()  # no server again
        lesson = shown(driver)
        check(mark(driver) == "second", "without the network the old copy came back")
        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
        print("without the network again: the new page")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
