#!/usr/bin/python3
"""The lesson as one HTML file, opened as a teacher opens it: from disk (file://, with no server and
nothing else beside it), downloaded from a server that sends it as application/octet-stream, or
viewed from one that sends it as text/html. Runs the lesson by keys and reads colours at the
design's places from screenshots, as the web page's browser test does.

Usage: web-single-file.py ENGINE LESSON-FILE
       web-single-file.py packer PACK-SCRIPT
  chromium  headless Chromium, from disk: no request but the file itself (in the browser's log),
            the message without WebAssembly, the lesson without WebGL, the zoom kept for the file
  chromium-served  headless Chromium: the file downloaded from a server that sends it as
            application/octet-stream, and viewed from one that sends it as text/html
  firefox   Firefox ESR on a private Xvfb, keys from xdotool (Debian has no geckodriver)
  webkit    WebKitGTK (Safari's engine) through webkit2gtk-driver, on a private Xvfb
  chromium-saved, firefox-saved, webkit-saved
            the file run, then saved as the browser's "Save Page As" writes the page as it stands
            (its markup; Chromium's "Webpage, Complete" form of it; Firefox's "Web Page, complete",
            by Firefox's own code), and the saved copy run from disk
  packer    the packing script on a page of its own that loads files every way a loader may (fetch,
            XMLHttpRequest, WebAssembly's streaming compile), opened from disk in Chromium; and
            pages naming files it must not carry, which it refuses
"""
import contextlib
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
# The served page's test knows the lesson's design and how to read it from a screenshot.
from lessontest import browser, webpage as page  # noqa: E402

Lesson, check, dark, TIMEOUT = page.Lesson, page.check, page.dark, page.TIMEOUT
START_ICON = page.START_ICON


def by_keys(lesson, label):
    """The lesson's first run by keys: F7, F8 to the prompt, 42 Enter, F8 to the end."""
    lesson.until("the lesson's window appears", lesson.find_window)
    lesson.until("no line marked at the start", lambda: lesson.marked_lines() == [])
    lesson.press(Keys.F7)
    lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
    check(not dark(lesson.at(START_ICON)), "Start is still enabled while the program runs")
    lesson.press(Keys.F8)
    lesson.until("F8 marks line 6 and opens the prompt",
                 lambda: lesson.marked_lines() == [6] and lesson.prompt_open())
    lesson.press("4", "2", Keys.ENTER)
    lesson.until("42 is read into cell n, marked as just written",
                 lambda: not lesson.prompt_open() and lesson.at(page.CELL_N) == page.YELLOW)
    for line in [7, 8, 10, 11, 12, 8, 10, 11, 12, 8, 14]:
        lesson.press(Keys.F8)
        lesson.until(f"F8 marks line {line}", lambda: lesson.marked_lines() == [line])
    lesson.press(Keys.F8)  # past "end.": the program has ended
    lesson.until("the program ends: no line marked, Start enabled again",
                 lambda: lesson.marked_lines() == [] and dark(lesson.at(START_ICON)))
    print(f"{label}: F7, F8, 42 Enter, F8 to the end of the program")


def alone(lesson_file, folder):
    """A copy of the file in a folder of its own: nothing beside it that it could read."""
    copy = os.path.join(folder, os.path.basename(lesson_file))
    shutil.copyfile(lesson_file, copy)
    return copy


def file_address(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


@contextlib.contextmanager
def served_as(folder, content_type):
    """Serves folder on 127.0.0.1 with every file's type set to content_type, as a learning
    platform that knows no types does. Yields the folder's address."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        def guess_type(self, path):
            return content_type

        def log_message(self, format, *args):
            pass

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


# Chromium -----------------------------------------------------------------------------------------

LOGGED = {"goog:loggingPrefs": {"performance": "ALL"}}  # Chromium keeps a log of its requests


def requests(driver):
    """Every address the browser asked for since the last call, from its performance log."""
    addresses = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            addresses.append(message["params"]["request"]["url"])
    return addresses


def only_itself(driver, address):
    asked = requests(driver)
    # data: and blob: addresses are the file's own content.
    others = [a for a in asked if a != address and not a.startswith(("data:", "blob:"))]
    check(address in asked and not others, f"the file asked for more than itself: {others or asked}")


def status_text(driver, word):
    deadline = time.monotonic() + TIMEOUT
    while word not in driver.find_element("id", "status").text:
        check(time.monotonic() < deadline, f"no word on {word}: {driver.find_element('id', 'status').text!r}")
        time.sleep(0.05)
    check(not driver.find_element("id", "screen").is_displayed(), "the lesson's canvas shows")
    return driver.find_element("id", "status").text


def window_width(lesson):
    lesson.until("the lesson's window appears", lesson.find_window)
    return lesson.frame[2] - lesson.frame[0] + 1


def chromium(lesson_file):
    with tempfile.TemporaryDirectory(prefix="lesson-file-") as folder:
        address = file_address(alone(lesson_file, folder))

        # Without WebAssembly the file says so in Russian, as the served page does. (Chromium has no
        # switch that takes WebAssembly away: the page loses it before it runs.)
        with browser.chromium() as driver:
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                   {"source": "delete window.WebAssembly;"})
            driver.get(address)
            print("without WebAssembly:", status_text(driver, "WebAssembly"))
        # Without WebGL (turned off on some school computers) the lesson appears all the same.
        page.without_webgl(address)

        with browser.chromium(capabilities=LOGGED) as driver:
            lesson = Lesson(driver)
            requests(driver)  # what the browser's start page loaded
            driver.get(address)
            by_keys(lesson, "Chromium, from disk")
            only_itself(driver, address)
            print("Chromium, from disk: no request but", address)

            # The zoom chosen is kept in the browser's storage for the file, as for the served page.
            designed = window_width(lesson)
            lesson.press_ctrl("=")
            lesson.until("Ctrl+Plus enlarges the window",
                         lambda: lesson.find_window() and window_width(lesson) > designed)
            zoomed = window_width(lesson)
            driver.refresh()
            lesson.until(f"after a reload the window comes back {zoomed} pixels wide",
                         lambda: lesson.find_window() and window_width(lesson) == zoomed)
            print(f"Chromium, from disk: the zoom is kept ({designed} -> {zoomed} pixels wide)")


def chromium_served(lesson_file):
    # A platform that sends every file as application/octet-stream: the browser downloads it, and
    # the downloaded copy runs from disk.
    with tempfile.TemporaryDirectory(prefix="lesson-served-") as folder, \
            tempfile.TemporaryDirectory(prefix="lesson-downloads-") as downloads:
        name = os.path.basename(lesson_file)
        shutil.copyfile(lesson_file, os.path.join(folder, name))
        with served_as(folder, "application/octet-stream") as base, browser.chromium() as driver:
            driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
            driver.get(base + name)
            downloaded = os.path.join(downloads, name)
            deadline = time.monotonic() + TIMEOUT
            while not (os.path.exists(downloaded) and os.path.getsize(downloaded) == os.path.getsize(lesson_file)):
                check(time.monotonic() < deadline, f"not downloaded: {os.listdir(downloads)}")
                time.sleep(0.1)
            driver.get(file_address(downloaded))
            by_keys(Lesson(driver), "Chromium, sent as application/octet-stream and downloaded")

        # A platform that shows it as text/html and sends everything else as octet-stream.
        with served_as(folder, "text/html") as base, \
                browser.chromium(capabilities=LOGGED) as driver:
            requests(driver)
            driver.get(base + name)
            by_keys(Lesson(driver), "Chromium, sent as text/html")
            only_itself(driver, base + name)


# The packing script, on its own -----------------------------------------------------------------

# A WebAssembly module whose function "answer" returns 42.
ANSWER_WASM = bytes.fromhex("0061736d01000000" "010501600001" "7f" "03020100"
                            "070a0106616e7377657200" "00" "0a060104" "00412a0b")
PROBE_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<link rel="icon" href="icon.svg"><link rel="preload" href="data/bytes.bin" as="fetch" crossorigin>
<link rel="stylesheet" href="style/page.css">
<script src="lib.js"></script>
</head><body><p id="out"><a href="https://www.debian.org/">a link to follow</a></p>
<script>
(async () => {
  const summary = (buffer) => {
    const bytes = new Uint8Array(buffer);
    return [bytes.length, bytes.reduce((sum, b, i) => (sum + b * (i % 251 + 1)) % 1000000007, 0)];
  };
  const results = {lib: window.libText};
  results.fetch = summary(await (await fetch("data/bytes.bin")).arrayBuffer());
  results.request = summary(await (await fetch(new Request("./data/bytes.bin?v=1"))).arrayBuffer());
  const xhr = new XMLHttpRequest();
  xhr.open("GET", "data/bytes.bin");
  xhr.responseType = "arraybuffer";
  await new Promise((done, failed) => { xhr.onload = done; xhr.onerror = failed; xhr.send(); });
  results.xhr = summary(xhr.response);
  results.wasm = (await WebAssembly.instantiateStreaming(fetch("answer.wasm"))).instance.exports.answer();
  results.font = getComputedStyle(document.body).backgroundImage.slice(0, 30);
  return results;
})().then((results) => { window.results = results; },
          (error) => { window.results = {error: String(error)}; });
</script></body></html>
"""


def summary(data):
    return [len(data), sum(b * (i % 251 + 1) for i, b in enumerate(data)) % 1000000007]


def packer(pack_script):
    with tempfile.TemporaryDirectory(prefix="lesson-packer-") as folder:
        site = os.path.join(folder, "site")
        for sub in ("data", "style", "licenses"):
            os.makedirs(os.path.join(site, sub))
        data = os.urandom(200000)
        files = {"index.html": PROBE_PAGE.encode(), "data/bytes.bin": data, "answer.wasm": ANSWER_WASM,
                 "icon.svg": b'<svg xmlns="http://www.w3.org/2000/svg"/>',
                 "style/page.css": b"body { background-image: url(../icon.svg); }",
                 # What would end the inlined script early, or change how its end is found.
                 "lib.js": b'window.libText = "</script><!-- <script>";',
                 "licenses/lesson.txt": b"the licence -->"}
        for name, content in files.items():
            with open(os.path.join(site, name), "wb") as file:
                file.write(content)
        packed = os.path.join(folder, "alone", "probe.html")
        os.mkdir(os.path.dirname(packed))
        subprocess.run([pack_script, site, packed], check=True)
        with open(packed, encoding="utf-8") as file:
            check("the licence - ->" in file.read(), "the licences are not carried in the file")

        with browser.chromium(capabilities=LOGGED) as driver:
            requests(driver)
            driver.get(file_address(packed))
            deadline = time.monotonic() + TIMEOUT
            while not (results := driver.execute_script("return window.results")):
                check(time.monotonic() < deadline, "the probe page did not finish")
                time.sleep(0.05)
            expected = {"lib": "</script><!-- <script>", "fetch": summary(data), "request": summary(data),
                        "xhr": summary(data), "wasm": 42, "font": 'url("data:image/svg+xml;base64'}
            check(results == expected, f"the packed page read {results}, not {expected}")
            only_itself(driver, file_address(packed))
        print("packed: fetch, a Request, XMLHttpRequest, instantiateStreaming, an inlined script, a style"
              " sheet's url() and the licences, from disk, with no request but the file")

        # A page that names what the script cannot carry is refused, and no file is written.
        for tag in ['<img src="https://example.org/a.png">', '<script src="../outside.js"></script>',
                    '<link rel="stylesheet" href="missing.css">', '<img src="/rooted.png">',
                    '<a href="licenses/lesson.txt">']:
            with open(os.path.join(site, "index.html"), "w") as file:
                file.write(PROBE_PAGE.replace("<body>", "<body>" + tag))
            with open(os.path.join(folder, "outside.js"), "w") as file:
                file.write("")
            refused = subprocess.run([pack_script, site, os.path.join(folder, "refused.html")],
                                     stderr=subprocess.PIPE, text=True)
            check(refused.returncode != 0 and not os.path.exists(os.path.join(folder, "refused.html")),
                  f"the script packed a page with {tag}")
            print(f"refused {tag}: {refused.stderr.strip()}")


# Saved with the browser's "Save Page As" -----------------------------------------------------------

# The page as it stands, as the browsers' "Save Page As" writes it: the document's type and its root
# element's markup (what the page's scripts put there included, what was removed gone).
MARKUP = """return new XMLSerializer().serializeToString(document.doctype) + "\\n"
                  + document.documentElement.outerHTML;"""


def chromium_complete(markup, address):
    """What Chromium's "Webpage, Complete" makes of the markup: its mark of the web before the root
    element, and its own charset declaration first in <head> in place of the page's (the page names
    no file of its own for it to rewrite)."""
    doctype, rest = markup.split("\n", 1)
    head = rest.index(">", rest.index("<head")) + 1
    rest = (rest[:head] + '<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">'
            + rest[head:].replace('<meta charset="utf-8">', "", 1))
    return f"{doctype}\n<!-- saved from url=({len(address):04d}){address} -->\n{rest}"


# Firefox's own "Save Page As", "Web Page, complete", into a file chosen beforehand instead of in its
# dialog: the page as it stands, through the code its menu runs.
FIREFOX_SAVE_COMPLETE = """
const [target, done] = arguments;
const file = new FileUtils.File(target);
gBrowser.selectedBrowser.frameLoader.startPersistence(null, {
  onDocumentReady(document) {
    internalSave(document.documentURI, null, document, null, document.contentDisposition,
                 document.contentType, false, null,
                 new AutoChosen(file, Services.io.newURI(document.documentURI)),
                 document.referrerInfo, document.cookieJarSettings, document, true, document.cacheKey);
    const {Downloads} = ChromeUtils.importESModule("resource://gre/modules/Downloads.sys.mjs");
    Downloads.getList(Downloads.ALL).then((list) => {
      const finished = () => list.getAll().then((all) => {
        const download = all.find((d) => d.target.path === target && d.stopped);
        if (download)
          done(download.succeeded ? "" : String(download.error));
        else
          setTimeout(finished, 100);
      });
      finished();
    });
  },
  onError(status) { done("not saved: " + status); },
});
"""


def write_copy(folder, name, markup):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(markup)
    return path


def check_copy(path, what):
    """The saved copy, which ran, carries the licences along with the program, as the file does."""
    with open(path, encoding="utf-8") as file:
        check("GNU LESSER GENERAL PUBLIC LICENSE" in file.read(), f"{what}: the licences were not saved")
    print(f"{what}: saved, {os.path.getsize(path) / 1e6:.1f} MB")


# The name the browsers offer: the page's title.
SAVED_NAME = "Циклы с условием. Сумма цифр числа..html"


def chromium_saved(lesson_file):
    with tempfile.TemporaryDirectory(prefix="lesson-saved-") as folder, \
            browser.chromium(capabilities=LOGGED) as driver:
        address = file_address(alone(lesson_file, folder))
        driver.get(address)
        by_keys(Lesson(driver), "Chromium, from disk")
        markup = driver.execute_script(MARKUP)
        for form, text in (("HTML only", markup), ("complete", chromium_complete(markup, address))):
            copy = write_copy(os.path.join(folder, form), SAVED_NAME, text)
            requests(driver)
            driver.get(file_address(copy))
            by_keys(Lesson(driver), f"Chromium, the copy saved as {form}")
            only_itself(driver, file_address(copy))
            check_copy(copy, f"Chromium, saved as {form}")


def webkit_saved(lesson_file):
    with tempfile.TemporaryDirectory(prefix="lesson-saved-") as folder, browser.webkit() as driver:
        driver.get(file_address(alone(lesson_file, folder)))
        by_keys(Lesson(driver), "WebKitGTK, from disk")
        copy = write_copy(os.path.join(folder, "saved"), SAVED_NAME, driver.execute_script(MARKUP))
        driver.get(file_address(copy))
        by_keys(Lesson(driver), "WebKitGTK, the saved copy")
        check_copy(copy, "WebKitGTK, saved")


def firefox_saved(lesson_file):
    with tempfile.TemporaryDirectory(prefix="lesson-saved-") as folder:
        complete = os.path.join(folder, "complete", SAVED_NAME)
        os.makedirs(os.path.dirname(complete))
        with browser.firefox(file_address(alone(lesson_file, folder)), chrome=True) as window:
            remote = window.page
            by_keys(page.XdoLesson(window), "Firefox ESR, from disk")
            markup = write_copy(os.path.join(folder, "markup"), SAVED_NAME, remote.execute_script(MARKUP))
            remote.command("Marionette:SetContext", {"value": "chrome"})
            error = remote.command("WebDriver:ExecuteAsyncScript",
                                   {"script": FIREFOX_SAVE_COMPLETE, "args": [complete]})["value"]
            check(not error, f"Firefox did not save the page: {error}")
        # Opened later, as a teacher opens what she saved (here a popup of Firefox's own, black on
        # this X server, keeps the keyboard once a save ends).
        with browser.firefox(file_address(complete), readable=True) as window:
            for form, copy in (("complete", complete), ("its markup", markup)):
                if copy != complete:
                    window.page.command("WebDriver:Navigate", {"url": file_address(copy)})
                by_keys(page.XdoLesson(window), f"Firefox ESR, the copy saved as {form}")
                check_copy(copy, f"Firefox ESR, saved as {form}")


# Firefox ESR and WebKitGTK on a private X server ---------------------------------------------------

def firefox(lesson_file):
    with tempfile.TemporaryDirectory(prefix="lesson-firefox-") as folder:
        with browser.firefox(file_address(alone(lesson_file, folder))) as window:
            by_keys(page.XdoLesson(window), "Firefox ESR, from disk")


def webkit(lesson_file):
    with tempfile.TemporaryDirectory(prefix="lesson-webkit-") as folder, browser.webkit() as driver:
        driver.get(file_address(alone(lesson_file, folder)))
        by_keys(Lesson(driver), "WebKitGTK, from disk")


if __name__ == "__main__":
    engines = {"chromium": chromium, "chromium-served": chromium_served, "firefox": firefox,
               "webkit": webkit, "packer": packer, "chromium-saved": chromium_saved,
               "firefox-saved": firefox_saved, "webkit-saved": webkit_saved}
    if len(sys.argv) != 3 or sys.argv[1] not in engines:
        sys.exit(__doc__)
    engines[sys.argv[1]](os.path.abspath(sys.argv[2]))
