#!/usr/bin/python3
"""The served page without the network after one visit, in Chromium, Firefox ESR or WebKitGTK.

The page is loaded once from 127.0.0.1 (each file's body downloaded once in all, by the page or
for the kept copy, counted in the server's log), then the network goes away, in one of two ways:
  stopped  the server stops: connections are refused, as with no network at all;
  stalled  the server accepts connections and never answers, as behind a captive portal or on a
           bus's network: the reload must not wait for it.
A reload shows the lesson from the kept copy within a bound, and it runs to its end by keys. Then the
network is back with a new build of the page (the page and its manifest changed, its service worker
rewritten): the next visit shows the new page and its files become the kept copy (once stalled
requests are answered, without waiting for a visit), which then opens without the network.

Chromium also reads the page's web app manifest (for a home screen) without errors.

Usage: web-offline.py PAGE-FOLDER OFFLINE-SCRIPT ENGINE WAY
"""
import contextlib
import functools
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium.webdriver.common.keys import Keys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from lessontest import webpage as page  # noqa: E402

check = page.check
LOADING = 120  # compiling 13 MB of WebAssembly on a loaded machine
MARK = "lesson-build-mark"
# Whether the engine, as the tests start it, has an HTTP cache: WebKitGTK's WebDriver session is a
# private one, with none (a reload downloads every file again, and a fetch "only if cached" goes to
# the server all the same). Even there a first visit downloads each file once: the kept copy takes
# what the page itself received.
HTTP_CACHE = {"chromium": True, "firefox": True, "webkit": False}
# The files the page needs offline, as the server's log names them: "/" is index.html.
FILES = ["/", "/index.html", "/qtloader.js", "/digit-sum-lesson.js", "/digit-sum-lesson.wasm",
         "/digit-sum-lesson.svg", "/digit-sum-lesson.png", "/digit-sum-lesson.webmanifest"]


class Server:
    """The page folder on 127.0.0.1, logging every answer with its full body (status 200) as
    (path, kept): kept for the service worker's own requests, which carry Lesson-Offline-Copy.
    It can stop (connections refused) and start again on its port, or stall (each request read,
    never answered, until it answers again)."""

    def __init__(self, folder):
        self.folder = folder
        self.port = 0
        self.log = []
        self.lock = threading.Lock()
        self.answering = threading.Event()
        self.answering.set()
        self.server = None
        self.start()

    def start(self):
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript",
                              ".html": "text/html; charset=utf-8", ".svg": "image/svg+xml",
                              ".webmanifest": "application/manifest+json"}

            def do_GET(self):
                outer.answering.wait()
                super().do_GET()

            def send_response(self, code, message=None):
                if code == 200:
                    with outer.lock:
                        outer.log.append((self.path.split("?")[0], "Lesson-Offline-Copy" in self.headers))
                super().send_response(code, message)

            def log_message(self, format, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port),
                                                      functools.partial(Handler, directory=self.folder))
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def taken(self):
        """The log since the last call."""
        with self.lock:
            log, self.log = self.log, []
        return log


def contents(folder):
    """Which of FILES have the same content: path -> the content's SHA-256."""
    def digest(path):
        with open(os.path.join(folder, path.lstrip("/") or "index.html"), "rb") as file:
            return hashlib.sha256(file.read()).hexdigest()
    return {path: digest(path) for path in FILES}


def downloads(log, folder):
    """How often each content's body came: {content of path: [by the page, for the kept copy]}."""
    same = contents(folder)
    counts = {}
    for path, kept in log:
        if path in same:
            name = min(p for p in FILES if same[p] == same[path])
            counts.setdefault(name, [0, 0])[kept] += 1
    return counts


def until(what, condition, timeout=60):
    deadline = time.monotonic() + timeout
    while not condition():
        check(time.monotonic() < deadline, f"not within {timeout} s: {what}")
        time.sleep(0.1)


def answer(lesson, expression):
    """What a promise made in the page by expression comes to (WebDriver's and Marionette's
    synchronous scripts, polled)."""
    lesson.script("window.lessonAnswer = undefined; Promise.resolve().then(() => " + expression + ")"
                  ".then((value) => { window.lessonAnswer = {value}; }, "
                  "(error) => { window.lessonAnswer = {value: String(error)}; })")
    got = []
    until(f"the page answers {expression}",
          lambda: got.append(lesson.script("return window.lessonAnswer")) or got[-1] is not None)
    return got[-1]["value"]


def kept(lesson):
    """The names of the caches the page's service worker keeps, once it is active."""
    return answer(lesson, "navigator.serviceWorker.ready.then(() => caches.keys())")


def until_kept(lesson, what, condition):
    names = []
    until(what, lambda: names.append(kept(lesson)) or condition(names[-1]))
    return names[-1]


def kept_text(lesson, cache, name):
    return answer(lesson, f"caches.open({json.dumps(cache)}).then((c) => c.match({json.dumps(name)}))"
                          ".then((r) => r ? r.text() : null)")


def shown(lesson, timeout=LOADING):
    lesson.until("the lesson's window appears", lambda: lesson.find_window() and
                 lesson.at(page.line_place(1)) == page.WHITE, timeout)
    return lesson


def reload(lesson, timeout=LOADING):
    """The page opened anew; returns once it is the new one that shows the lesson."""
    lesson.script("window.lessonOldPage = true; setTimeout(() => location.reload(), 0)")

    def new_page():
        try:
            return lesson.script("return !window.lessonOldPage && document.readyState === 'complete'")
        except Exception:  # between the two pages
            return False
    until("the page loads again", new_page, timeout)
    return shown(lesson, timeout)


def mark(lesson):
    return lesson.script(f"const m = document.querySelector('meta[name={MARK}]');"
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


def rebuild(folder, offline):
    """A new build: the page changed, and its manifest within the same second as the old one (the
    server's "not modified" then holds for it, wrongly); its service worker written again."""
    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as file:
        text = file.read()
    with open(index, "w", encoding="utf-8") as file:
        file.write(text.replace("<head>", f'<head>\n<meta name="{MARK}" content="second">', 1))
    manifest = os.path.join(folder, "digit-sum-lesson.webmanifest")
    before = os.stat(manifest)
    with open(manifest, encoding="utf-8") as file:
        text = file.read()
    with open(manifest, "w", encoding="utf-8") as file:
        file.write(text.replace('"lang": "ru"', '"lang": "ru", "id": "second"', 1))
    os.utime(manifest, ns=(before.st_atime_ns, before.st_mtime_ns))
    subprocess.run([offline, folder], check=True)


@contextlib.contextmanager
def network_away(server, way):
    if way == "stopped":
        server.stop()
    else:
        server.answering.clear()
    try:
        yield
    finally:
        if way == "stopped":
            server.start()
        else:
            server.answering.set()


def main(folder, offline, engine, way):
    check(engine in HTTP_CACHE and way in ("stopped", "stalled"), __doc__)
    with tempfile.TemporaryDirectory(prefix="lesson-offline-") as scratch:
        copy = os.path.join(scratch, "page")
        shutil.copytree(folder, copy)
        server = Server(copy)
        try:
            with page.opened(engine, f"http://127.0.0.1:{server.port}/") as lesson:
                visits(lesson, server, copy, offline, engine, way)
        finally:
            server.answering.set()
            server.stop()


def visits(lesson, server, copy, offline, engine, way):
    shown(lesson)
    first = until_kept(lesson, "the page's files are kept", lambda names: len(names) == 1)
    counts = downloads(server.taken(), copy)
    # Each file's body once, in every engine: the kept copy takes what the page received, and the
    # same content under two names is one download. What the page never asked for (its home-screen
    # icon and manifest in some engines) the kept copy downloads, once.
    missing = [path for path in FILES if path not in counts and path != "/index.html"]
    check(not missing, f"{engine}: files neither the page nor the kept copy downloaded: {missing}")
    check(all(sum(n) == 1 for n in counts.values()),
          f"{engine}: downloads on the first visit, [by the page, for the kept copy]: {counts}")
    for path in ("/", "/qtloader.js", "/digit-sum-lesson.js", "/digit-sum-lesson.wasm"):
        check(counts.get(path, [0])[0] == 1, f"{engine}: the page did not download {path} itself: {counts}")
    if engine == "chromium":
        # The manifest that puts the lesson on a home screen, as Chromium reads it.
        manifest = lesson.driver.execute_cdp_cmd("Page.getAppManifest", {})
        check(manifest.get("url", "").endswith("/digit-sum-lesson.webmanifest") and not manifest.get("errors"),
              f"the web app manifest: {manifest.get('url')!r}, {manifest.get('errors')}")
        read = json.loads(manifest["data"])
        check(read.get("display") == "standalone" and read.get("start_url") and read.get("icons"),
              f"the web app manifest lacks what a home screen needs: {read}")
    print(f"{engine}: first visit kept as {first}; bodies downloaded [by the page, for the kept copy]: {counts}")

    rebuild(copy, offline)  # on the server, unseen while the network is away
    with network_away(server, way):
        started = time.monotonic()
        reload(lesson)
        check(mark(lesson) == "", f"{engine}: without the network, not the kept page")
        took = time.monotonic() - started
        print(f"{way}: the kept page shows after {took:.1f} s")
        # The network has its 3 s to start answering, no less (a slow network still gives the new
        # build) and not much more (a pupil behind a captive portal waits no longer).
        check(took < 12, f"{engine}: without the network, the kept page showed only after {took:.1f} s")
        check(way != "stalled" or took >= 2.5,
              f"{engine}: a stalled network was given only {took:.1f} s before the kept copy answered")
        to_the_end(lesson)
        print(f"{way}: the lesson runs to the end by keys")
    if way == "stalled":
        # The stalled requests are answered now: the new build is kept without another visit.
        second = until_kept(lesson, "the stalled network's late answer brings the new build",
                            lambda names: len(names) == 1 and names != first)
        print("the late answers came: kept as", second)
    server.taken()

    reload(lesson)
    check(mark(lesson) == "second", f"{engine}: the network is back, yet the old page is shown")
    second = until_kept(lesson, "the new build replaces the kept copy",
                        lambda names: len(names) == 1 and names != first)
    check('"id": "second"' in (kept_text(lesson, second[0], "digit-sum-lesson.webmanifest") or ""),
          f"{engine}: the new build keeps the old build's manifest (the browser's copy, \"not modified\")")
    counts = downloads(server.taken(), copy)
    if HTTP_CACHE[engine]:
        # What did not change is not downloaded again, for the page or the kept copy.
        again = {path: n for path, n in counts.items() if path not in ("/", "/digit-sum-lesson.webmanifest")}
        check(not again, f"{engine}: the new build downloaded unchanged files: {again}")
    # In every engine the new kept copy downloads only the changed manifest (the page comes with
    # the service worker); the rest it has from the old one.
    kept_again = {path: n for path, n in counts.items() if n[1] and path != "/digit-sum-lesson.webmanifest"}
    check(not kept_again, f"{engine}: the new build's kept copy downloaded unchanged files: {kept_again}")
    print(f"the network back: the new page is shown, kept as {second}; downloads: {counts}")

    with network_away(server, way):
        reload(lesson)
        check(mark(lesson) == "second", f"{engine}: without the network the old copy came back")
        lesson.press(Keys.F7)
        lesson.until("F7 marks line 5", lambda: lesson.marked_lines() == [5])
        print(f"{way} again: the new page")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
