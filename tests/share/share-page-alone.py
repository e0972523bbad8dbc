#!/usr/bin/python3
"""The follower page on its own: served, with its feed, by a stand-in for the teacher's program
written here, in a network namespace of the test's own (its loopback only, so the program's ports
8421-8431 are free for it); read from its layout, its live regions and screenshots.

Usage: share-page-alone.py CASE
  numbers ENGINE  (chromium, firefox, webkit) the longest numbers a cell can hold and every
                  listing line fit their boxes at 320 to 1280 CSS pixels wide, no text under 12 px
                  at 375
  access          axe-core finds no WCAG 2.x A or AA fault mid-run at 1280 and 375 wide (Chromium);
                  in forced colours the marked line, the loop and the three cell states differ
  network         the link lost in silence, the teacher's program gone and back, the share
                  stopped and shared again, the class or the device full, the program back on
                  another port (with another lesson on a third one)
  faults          after a reconnect a new run is followed, not the pupil's old look-back; the
                  teacher stepping back onto the pupil's step re-joins the pupil, who hears so
"""
import base64
import contextlib
import hashlib
import json
import math
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The page's files; SHARE_PAGE_DIR serves others (a copy with a fault put in by hand).
PAGE = os.environ.get("SHARE_PAGE_DIR") or os.path.join(HERE, "..", "..", "share", "page")
AXE_VERSION = "4.10.2"
AXE = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                   "digit-sum-lesson", f"axe-core-{AXE_VERSION}")


def fetch_axe():
    """axe-core from the npm registry, pinned, into the cache (never into the program)."""
    script = os.path.join(AXE, "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(script):
        os.makedirs(AXE, exist_ok=True)
        subprocess.run(["npm", "install", "--prefix", AXE, "--no-save", "--no-package-lock", "--no-audit",
                        "--no-fund", f"axe-core@{AXE_VERSION}"], check=True, timeout=300)
    return script


if os.environ.get("SHARE_PAGE_NETNS") != str(os.getpid()) and __name__ == "__main__":
    # Everything from here on in a network namespace of its own: it goes when the test ends.
    if sys.argv[1:2] == ["access"]:
        fetch_axe()
    # Not root: root of a user namespace of its own, which may make the network namespace.
    mapped = [] if os.geteuid() == 0 else ["--map-root-user"]
    os.execvpe("unshare", ["unshare", "--net", *mapped, "--", "sh", "-c",
                           'ip link set lo up && SHARE_PAGE_NETNS=$$ exec "$@"', "sh",
                           sys.executable, os.path.abspath(__file__), *sys.argv[1:]], os.environ)

from selenium.webdriver.common.keys import Keys  # noqa: E402

sys.path.insert(0, os.path.join(HERE, ".."))
from lessontest import browser, sharepage as page_test  # noqa: E402
from lessontest.run42 import RUN_42  # noqa: E402

check, until, text_shows = page_test.check, page_test.until, page_test.text_shows
IDLE, FOLLOWING = page_test.IDLE, page_test.FOLLOWING

LESSON = ["program lab;", "var ", "  a, n, s: integer;", "begin", "  write('Введите N: ');",
          "  readln(n);", "  s := 0;", "  while n>0 do", "  begin", "    a := n mod 10;",
          "    s := s + a;", "    n := n div 10;", "  end;", "  writeln('Сумма цифр = ', s);", "end."]
LOOP = [8, 9, 10, 11, 12, 13]
FIRST_PORT = 8421  # the teacher's program's first choice; it moves up to 8431 when taken

GONE_SAID = "Связь с программой учителя потеряна."
BACK_SAID = "Программа учителя снова на связи."
STOPPED = "Учитель закончил показ"
CAUGHT_UP = "Учитель вернулся к шагу, который вы смотрите"


def state(step, said=None):
    """A feed state from lessontest.sharepage's (line, captions, cell states, loop, screen)."""
    line, captions, cells, loop, screen = step
    return {"line": line, "blue": LOOP if loop else [],
            "cells": [{"name": name, "shown": shown, "state": cell}
                      for name, shown, cell in zip("nas", captions, cells)],
            "screen": screen,
            "said": said or (f"Строка {line}." if line else "Программа закончена."),
            "running": bool(line), "asking": False}


def message(kind, **fields):
    return json.dumps({"version": 1, "type": kind, **fields}, ensure_ascii=False)


class Feed:
    """The teacher's program as the page sees it: its three files and the feed at /feed on one
    port of 127.0.0.1, with "alive" every 2 s, and what a test makes it do."""
    TYPES = {"/": "text/html", "/index.html": "text/html", "/follower.css": "text/css",
             "/follower.js": "text/javascript"}

    def __init__(self, port, code=LESSON, run=1, states=(IDLE,), cells="nas"):
        self.port, self.code, self.run, self.cells = port, list(code), run, list(cells)
        self.states = [state(s) for s in states]
        self.lock = threading.Lock()
        self.followers = []
        self.joined = 0        # feed connections taken, ever
        self.full = None       # "class" or "device": turn every follower away so
        self.silent = False    # a link that carries nothing, either way
        self.listener = None
        self.alive_thread = threading.Thread(target=self.say_alive, daemon=True)
        self.running = True
        self.listen()
        self.alive_thread.start()

    def listen(self):
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(64)
        self.listener = listener
        threading.Thread(target=self.accept, args=(listener,), daemon=True).start()

    def accept(self, listener):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        connection.settimeout(10)
        request = b""
        try:
            while b"\r\n\r\n" not in request and len(request) < 16384:
                chunk = connection.recv(4096)
                if not chunk:
                    raise OSError("closed")
                request += chunk
        except OSError:
            connection.close()
            return
        if self.silent:  # the packets go nowhere: nothing comes back
            self.held(connection)
            return
        lines = request.split(b"\r\n")
        path = lines[0].split(b" ")[1].decode() if len(lines[0].split(b" ")) > 2 else ""
        headers = {line.split(b":", 1)[0].strip().lower(): line.split(b":", 1)[1].strip()
                   for line in lines[1:] if b":" in line}
        if path == "/feed" and b"websocket" in headers.get(b"upgrade", b"").lower():
            self.feed(connection, headers[b"sec-websocket-key"])
        elif path in self.TYPES:
            name = "index.html" if path == "/" else path[1:]
            with open(os.path.join(PAGE, name), "rb") as file:
                body = file.read()
            connection.sendall(f"HTTP/1.1 200 OK\r\nContent-Type: {self.TYPES[path]}; charset=utf-8\r\n"
                               f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body)
            connection.close()
        else:
            connection.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            connection.close()

    @staticmethod
    def held(connection):
        try:
            connection.settimeout(60)
            while connection.recv(4096):
                pass
        except OSError:
            pass
        connection.close()

    def feed(self, connection, key):
        accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
        connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        with self.lock:
            self.joined += 1
            if self.full:
                self.frame(connection, message("full", why=self.full))
                self.frame(connection, struct.pack("!H", 1000), opcode=0x8)
                connection.close()
                return
            self.frame(connection, message("lesson", code=self.code, cells=self.cells))
            self.frame(connection, message("run", run=self.run, states=self.states))
            self.followers.append(connection)
        connection.settimeout(None)
        try:
            while connection.recv(4096):  # pongs and the close: nothing a follower sends is read
                pass
        except OSError:
            pass
        with self.lock:
            if connection in self.followers:
                self.followers.remove(connection)
        connection.close()

    @staticmethod
    def frame(connection, payload, opcode=0x1):
        data = payload.encode() if isinstance(payload, str) else payload
        size = len(data)
        head = bytes([0x80 | opcode]) + (bytes([size]) if size < 126 else
                                         bytes([126]) + struct.pack("!H", size) if size < 65536 else
                                         bytes([127]) + struct.pack("!Q", size))
        try:
            connection.sendall(head + data)
        except OSError:
            pass

    def send(self, text):
        with self.lock:
            if not self.silent:
                for connection in self.followers:
                    self.frame(connection, text)

    def say_alive(self):
        while self.running:
            time.sleep(2)
            self.send(message("alive"))

    # What the teacher does.
    def step(self, step, at=None, said=None, change=None):
        """A state at index at (by default the next): a step forward, or back when smaller."""
        at = len(self.states) if at is None else at
        change = change or ("back" if at < len(self.states) else "step")
        with self.lock:
            del self.states[at:]
            self.states.append(state(step, said))
        self.send(message("state", run=self.run, step=at, change=change, state=self.states[at]))

    def new_run(self, steps, run=None):
        with self.lock:
            self.run = self.run + 1 if run is None else run
            self.states = [state(s) for s in steps]

    def drop(self):
        """Every follower's connection closed, as when the program ends; the port stays closed."""
        if self.listener:
            self.listener.shutdown(socket.SHUT_RDWR)
            self.listener.close()
            self.listener = None
        with self.lock:
            for connection in self.followers:
                with contextlib.suppress(OSError):
                    connection.shutdown(socket.SHUT_RDWR)
                connection.close()
            self.followers = []

    def stop_sharing(self):
        """The teacher's F4: "stopped" to everyone, each closed with 1000, the port closed."""
        with self.lock:
            for connection in self.followers:
                self.frame(connection, message("stopped"))
                self.frame(connection, struct.pack("!H", 1000) + b"stopped", opcode=0x8)
        time.sleep(0.2)
        self.drop()

    def close(self):
        self.running = False
        self.drop()


class Pupil:
    """The page in a browser, with what the tests read from it."""

    def __init__(self, follower):
        self.follower = follower
        self.name = follower.name

    def __getattr__(self, name):
        return getattr(self.follower, name)

    def spoken(self):
        return self.follower.read()["spoken"]

    def status(self):
        return self.follower.read()["status"]


def shows(who, expected, what, status=FOLLOWING, spoken=None, timeout=page_test.TIMEOUT):
    """lessontest.sharepage's shows(), within timeout: the step in the page's text and picture,
    status in its status line, spoken the start of the live region's newest message."""
    def condition():
        page = who.read()
        why = text_shows(page, expected)
        if why is None and status not in page["status"]:
            why = f"the status line says {page['status']!r}"
        if why is None and spoken is not None and not (page["spoken"] and page["spoken"][-1].startswith(spoken)):
            why = f"the live region's newest message is not {spoken!r}...: {page['spoken'][-2:]}"
        if why is None:
            why = page_test.picture_shows(page, who.screenshot(), expected)
        return why
    until(who, what, condition, timeout)


def says(pupil, what, status=None, spoken=None, timeout=page_test.TIMEOUT):
    """Waits until the status line holds status and the live region has said spoken (in one of
    its messages since forget_spoken)."""
    def condition():
        page = pupil.read()
        if status is not None and status not in page["status"]:
            return f"the status line says {page['status']!r}"
        if spoken is not None and not any(spoken in said for said in page["spoken"]):
            return f"the live region said {page['spoken'][-3:]}, not {spoken!r}"
        return None
    until(pupil, what, condition, timeout)


def forget_spoken(pupil):
    pupil.script("document.getElementById('speech').textContent = ''")


@contextlib.contextmanager
def chromium_pupil(address, width=1280, height=800):
    with browser.chromium(1280, 800) as driver:
        if (width, height) != (1280, 800):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 800})
        driver.get(address)
        yield Pupil(page_test.Follower(driver, "chromium"))


# ---- Long numbers: every cell's text and every listing line whole, at every width ----

WIDTHS = [(320, 568), (375, 667), (412, 915), (810, 1080), (1280, 800)]
LONGEST = ["-2147483648", "2147483647"]
NUMBERS = [(12, (n, n, n), (1, -1, 0), True, ["Введите N: " + n]) for n in LONGEST] + \
          [(5, ("?!", "?!", "?!"), (0, 0, 0), False, ["Введите N: "])]

FITS = """
const rect = element => element.getBoundingClientRect();
const textRect = element => { const range = document.createRange(); range.selectNodeContents(element);
  return range.getBoundingClientRect(); };
const within = (inner, outer, across) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
  (!across || inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5);
const faults = [];
// A line's glyphs may reach a little above its row (the face's ascent): only across it counts.
const box = (what, element, holder, across) => {
  const text = textRect(element), own = rect(element), style = getComputedStyle(element);
  const room = {left: own.left + parseFloat(style.borderLeftWidth), right: own.right - parseFloat(style.borderRightWidth),
                top: own.top, bottom: own.bottom};
  // clientWidth is the box's width cut to whole pixels, scrollWidth its content's rounded (WebKit).
  const whole = Math.max(element.clientWidth, Math.ceil(room.right - room.left - 0.01));
  if (element.scrollWidth > whole) faults.push(`${what}: scrollWidth ${element.scrollWidth} > clientWidth ${element.clientWidth}`);
  if (text.left < room.left - 0.5 || text.right > room.right + 0.5)
    faults.push(`${what}: its text ${Math.round(text.left)}..${Math.round(text.right)} outside ${Math.round(room.left)}..${Math.round(room.right)}`);
  if (holder && !within(text, rect(holder), across)) faults.push(`${what}: its text outside its box`);
};
document.querySelectorAll('.cell').forEach(cell => box(cell.id + ' ' + cell.textContent, cell.querySelector('.value'), cell, true));
document.querySelectorAll('#code li').forEach((row, i) => box('line ' + (i + 1), row.querySelector('.text'), document.querySelector('.code'), false));
box('the task', document.querySelector('.task'), null);
document.querySelectorAll('button').forEach(button => { const r = rect(button);
  if (r.left < 0 || r.right > innerWidth) faults.push(`the button ${button.textContent} at ${Math.round(r.left)}..${Math.round(r.right)}`); });
// The smallest text shown: every text node's element that has a box.
let smallest = 1000, where = '';
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const element = node.parentElement;
  if (!node.textContent.trim() || element.closest('.unseen, noscript') || !element.getClientRects().length) continue;
  const size = parseFloat(getComputedStyle(element).fontSize);
  if (size < smallest) { smallest = size; where = node.textContent.trim().slice(0, 30); }
}
const cells = Array.from(document.querySelectorAll('.cell .value')).map(value => {
  const r = rect(value), s = getComputedStyle(value);
  return [r.left + parseFloat(s.borderLeftWidth), r.top + parseFloat(s.borderTopWidth),
          r.right - parseFloat(s.borderRightWidth), r.bottom - parseFloat(s.borderBottomWidth), parseFloat(s.fontSize)];
});
return JSON.stringify({faults, smallest, where, cells, width: innerWidth, fonts: document.fonts.status,
  face: document.fonts.check('bold 20px "Lesson Sans"')});
"""

def edges_clear(shot, ratio, cell):
    """Why the screenshot shows the cell's value cut at an edge, or None: its digits' ink (what
    differs from the cell's colour) must be there, and clear of the value's box on both sides (a
    cut glyph runs into the edge)."""
    left, top, right, bottom, _ = cell
    # Inside the value's black box, clear of its antialiased edge.
    x0, x1 = math.ceil(left * ratio) + 1, math.floor(right * ratio) - 2
    y0, y1 = math.ceil(top * ratio) + 2, math.floor(bottom * ratio) - 2
    background = shot.getpixel((x0, (y0 + y1) // 2))
    ink = [x for x in range(x0, x1 + 1)
           for y in range(y0, y1) if sum(abs(a - b) for a, b in zip(shot.getpixel((x, y)), background)) > 150]
    if not ink:
        return "no digits in the picture"
    if min(ink) <= x0 or max(ink) >= x1:
        return f"the digits run from {min(ink)} to {max(ink)}, into the box's edge {x0}..{x1}"
    return None


# Firefox's and WebKitGTK's windows are at least 500 and 447 pixels wide: narrower screens are
# the browser's own zoom on a wider window, as a pupil's zoom makes them (Chromium emulates them).
NARROWEST = {"firefox": 500, "webkit": 447}
ZOOM = {"firefox": 60 / 35, "webkit": 1.44}  # zooms that Ctrl+Plus reaches (Firefox's 170 %: 60 of its units a pixel)
WEBKIT_TOOLBAR = 38  # MiniBrowser's toolbar, in its window's height


@contextlib.contextmanager
def sized_follower(engine, address, width, height):
    if engine == "chromium":
        with chromium_pupil(address, width, height) as pupil:
            yield pupil
        return
    if width >= NARROWEST[engine]:
        with page_test.follower(engine, address, width, height) as pupil:
            yield Pupil(pupil)
        return
    zoom = ZOOM[engine]

    def zoom_in(pupil, press):
        # One step at a time, each seen to take effect, until the page is as wide as asked.
        for _ in range(8):
            wide = pupil.script("return innerWidth")
            if wide <= width + 1:
                return
            press()
            until(pupil, "Ctrl+Plus zooms in", lambda: None if pupil.script("return innerWidth") < wide else "not yet")
    if engine == "firefox":
        with browser.firefox(address, round(width * zoom), round(height * zoom), readable=True) as window:
            pupil = page_test.FirefoxFollower(window)
            zoom_in(pupil, lambda: window.xdotool("key", "ctrl+plus"))
            pupil.reload()  # the lesson fits the zoomed window as it opens there
            yield Pupil(pupil)
    else:
        with browser.webkit(round(width * zoom), round(height * zoom) + WEBKIT_TOOLBAR) as driver:
            environment = {**os.environ, "DISPLAY": driver.display}
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "MiniBrowser"],
                                   env=environment, check=True, stdout=subprocess.PIPE, text=True).stdout.split()
            subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], env=environment, check=True)
            pupil = page_test.Follower(driver, "webkit")
            driver.get(address)
            zoom_in(pupil, lambda: subprocess.run(["xdotool", "key", "ctrl+plus"], env=environment, check=True))
            yield Pupil(pupil)


def numbers(engine):
    with contextlib.closing(Feed(FIRST_PORT, states=[NUMBERS[0]])) as feed:
        address = f"http://127.0.0.1:{FIRST_PORT}/"
        for width, height in WIDTHS:
            with sized_follower(engine, address, width, height) as pupil:
                digits = []
                for index, step in enumerate(NUMBERS):
                    if index:
                        feed.step(step)
                    else:
                        feed.step(step, at=0)
                    until(pupil, f"{width} wide: the step with {step[1][0]}",
                          lambda: text_shows(pupil.read(), (step[0], step[1], None, None, step[4])))

                    def fitted():
                        found = json.loads(pupil.script(FITS))
                        if abs(found["width"] - width) > 1:
                            return f"the page is {found['width']} wide, not {width}"
                        if found["fonts"] != "loaded":
                            return "the page's faces still load"
                        if found["faults"]:
                            return "; ".join(found["faults"])
                        if width == 375 and found["smallest"] < 12:
                            return f"text of {found['smallest']:.1f} px ({found['where']!r}) at 375 wide"
                        shot = pupil.screenshot()
                        ratio = shot.size[0] / pupil.read()["viewport"][0]
                        for name, cell in zip("nas", found["cells"]):
                            why = edges_clear(shot, ratio, cell)
                            if why:
                                return f"cell {name}: {why}"
                        fitted.found = found
                        return None
                    until(pupil, f"{width} wide: {step[1][0]} whole in every cell, every line in its column", fitted)
                    found = fitted.found
                    check(found["face"], "the page's own face is not there")
                    digits.append(min(c[4] for c in found["cells"]))
                print(f"{engine} {found['width']} wide: {', '.join(LONGEST)} and ?! whole in all three cells "
                      f"({min(digits):.1f} px digits at the longest), every listing line "
                      f"in its column, smallest text {found['smallest']:.1f} px")


# ---- A page for each pupil's eyes ----

MID_RUN = [RUN_42[i] for i in range(0, 10)]  # the loop blue, line 11 marked, a, s read and changed


def access():
    axe = open(fetch_axe()).read()
    with contextlib.closing(Feed(FIRST_PORT, states=MID_RUN)):
        address = f"http://127.0.0.1:{FIRST_PORT}/"
        for width, height in ((1280, 800), (375, 667)):
            with chromium_pupil(address, width, height) as pupil:
                until(pupil, "mid-run", lambda: text_shows(pupil.read(), MID_RUN[-1]))
                pupil.script(axe)
                pupil.driver.set_script_timeout(60)
                result = pupil.driver.execute_async_script("""
                  const done = arguments[arguments.length - 1];
                  const tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
                  axe.run(document, {runOnly: {type: 'tag', values: tags}}).then(r => done(JSON.stringify({
                    violations: r.violations.map(v => ({id: v.id,
                      nodes: v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary)})),
                    passes: r.passes.length})));""")
                found = json.loads(result)
                check(not found["violations"], f"{width} wide: axe-core {AXE_VERSION} finds "
                      + json.dumps(found["violations"], ensure_ascii=False)[:3000])
                landmarks = pupil.script("""return [document.querySelectorAll('h1').length,
                  !!document.getElementById('status').closest('main, section[aria-label], [role=region], footer, nav'),
                  document.getElementById('status').getAttribute('role')]""")
                check(landmarks == [1, True, "status"], f"heading, status's landmark, status's role: {landmarks}")
                print(f"chromium {width} wide, mid-run: axe-core {AXE_VERSION} finds no WCAG 2.x A/AA fault "
                      f"({found['passes']} rules pass); one heading, the status a live region in a landmark")
            if width == 1280:
                forced_colours(address)


def forced_colours(address):
    """Forced colours (a contrast theme), emulated: the marked line, the loop's lines, the lines
    outside it and the three cell states each look different in the picture."""
    with chromium_pupil(address) as pupil:
        pupil.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "forced-colors", "value": "active"}]})
        until(pupil, "mid-run", lambda: text_shows(pupil.read(), MID_RUN[-1]))
        check(pupil.script("return matchMedia('(forced-colors: active)').matches"), "no forced colours")
        boxes = json.loads(pupil.script("""
          const box = e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
          const rows = document.querySelectorAll('#code li');
          return JSON.stringify({marked: box(rows[10]), loop: box(rows[8]), plain: box(rows[2]),
            cells: Array.from(document.querySelectorAll('.cell'))
                   .map(c => [c.getAttribute('data-state'), box(c)])});"""))
        time.sleep(0.5)
        shot = pupil.screenshot()
        shot.save(os.path.join(os.environ.get("SHARE_TEST_OUT", tempfile.gettempdir()), "share-forced-colours.png"))

        def look(area):
            """The picture of an area, without its text's letters: its colours and how many of each."""
            left, top, right, bottom = (round(v) for v in area)
            colours = {}
            for x in range(left, right):
                for y in range(top, bottom):
                    colour = shot.getpixel((x, y))
                    colours[colour] = colours.get(colour, 0) + 1
            total = sum(colours.values())
            return frozenset(c for c, n in colours.items() if n > total * 0.02)

        def row_look(area):  # the row without its text: the number column, the gap and the far end
            left, top, right, bottom = area
            return look((left, top + 2, left + 60, bottom - 2)) | look((right - 40, top + 2, right - 2, bottom - 2))
        rows = {name: row_look(boxes[name]) for name in ("marked", "loop", "plain")}
        check(len(set(rows.values())) == 3, f"in forced colours the marked line, a loop line and a line "
              f"outside it look alike: {rows}")
        states = {state: look(area) for state, area in boxes["cells"]}
        check(sorted(states) == ["-1", "0", "1"], f"the cells' states mid-run: {sorted(states)}")
        # A cell's picture without its digits: its box's frame, sampled across its width.
        frames = {}
        for state, (left, top, right, bottom) in boxes["cells"]:
            frames[state] = tuple(shot.getpixel((round(left + (right - left) * f), round(top + 3 + d)))
                                  for f in (0.1, 0.5, 0.9) for d in range(0, 9))
        check(len(set(frames.values())) == 3, "in forced colours two of the cells' states look alike")
        print("chromium, forced colours: the marked line, the loop, the lines outside it and the cells read, "
              "normal and changed each look different")


# ---- Honest about the network ----

def network():
    address = f"http://127.0.0.1:{FIRST_PORT}/"
    feed = Feed(FIRST_PORT, states=RUN_42[:5])
    try:
        with chromium_pupil(address) as pupil:
            shows(pupil, RUN_42[4], "following")

            # The link silent (Wi-Fi gone): lost within a few seconds, said, the last step kept.
            forget_spoken(pupil)
            feed.silent = True
            lost = time.monotonic()
            says(pupil, "the link silent", status="не отвечает", spoken=GONE_SAID, timeout=10)
            seconds = time.monotonic() - lost
            check(seconds < 9, f"the lost link noticed after {seconds:.1f} s")
            check(text_shows(pupil.read(), RUN_42[4]) is None, "the last step is no longer shown")
            print(f"chromium: a silent link counted as lost after {seconds:.1f} s, said aloud, the last step kept")
            feed.step(RUN_42[5])  # the teacher went on meanwhile
            feed.silent = False
            shows(pupil, RUN_42[5], "the link back: the page re-joins by itself", status=BACK_SAID)
            says(pupil, "the link back", spoken=BACK_SAID)
            print("chromium: once the link carried again the page re-joined by itself and said so")

            # The teacher's program closed: said at once; back on the same port, said and followed.
            forget_spoken(pupil)
            feed.drop()
            says(pupil, "the program gone", status="не отвечает", spoken=GONE_SAID, timeout=5)
            check(text_shows(pupil.read(), RUN_42[5]) is None, "the last step is no longer shown")
            time.sleep(2)
            feed.listen()
            says(pupil, "the program back", status=BACK_SAID, spoken=BACK_SAID)
            check(FOLLOWING in pupil.status(), f"not following once back: {pupil.status()!r}")
            print("chromium: the program gone and back, both said aloud")

            # The share stopped on purpose: said, the last step kept, no fast retries.
            forget_spoken(pupil)
            feed.stop_sharing()
            says(pupil, "the share stopped", status=STOPPED, spoken=STOPPED, timeout=5)
            check(text_shows(pupil.read(), RUN_42[5]) is None, "the last step is no longer shown")
            before = feed.joined
            feed.listen()  # the port open again, unshared: a fast retry would reach it
            feed.full = "class"
            time.sleep(12)
            check(feed.joined == before, f"{feed.joined - before} retries within 12 s of the stop")
            check(STOPPED in pupil.status(), f"the status line after the stop: {pupil.status()!r}")
            print("chromium: the teacher's stop shown and said, the last step kept, no retry for 12 s")
            feed.full = None
            shows(pupil, RUN_42[5], "shared again: the page is back by itself", status=FOLLOWING, timeout=35)
            print("chromium: shared again, the page came back by itself within its slow retry")

            # Full: the class, or this device's share; said, and the page follows once there is room.
            for why, words in (("class", "слишком много учеников"), ("device", "С этого устройства")):
                forget_spoken(pupil)
                feed.full = why
                feed.drop()
                feed.listen()
                says(pupil, f"full ({why})", status=words, spoken=words, timeout=10)
                check(any(words in said for said in pupil.spoken()), f"full ({why}) not said: {pupil.spoken()}")
                feed.full = None
                shows(pupil, RUN_42[5], f"room again after full ({why})", timeout=15)
                print(f"chromium: full ({why}): said \"{words}...\", then followed once there was room")
    finally:
        feed.close()
    port_change()


def port_change():
    """The program restarted on another port: the page, served from the first, finds it within
    20 s, and not another lesson that listens on a port between."""
    address = f"http://127.0.0.1:{FIRST_PORT}/"
    feed = Feed(FIRST_PORT, states=RUN_42[:7])
    other = decoy = None
    try:
        with chromium_pupil(address) as pupil:
            shows(pupil, RUN_42[6], "following on the first port")
            other_lesson = LESSON[:13] + ["  writeln('Сумма = ', s);", "end."]
            decoy = Feed(FIRST_PORT + 2, code=other_lesson, states=RUN_42[:3])
            feed.close()
            says(pupil, "the program gone", status="не отвечает")
            # The other lesson answers first, and is turned down; then the program comes back.
            until(pupil, "the page looks at the other ports", lambda: None if decoy.joined else "not yet")
            back = time.monotonic()
            other = Feed(FIRST_PORT + 5, states=RUN_42[:8])
            shows(pupil, RUN_42[7], "the program on another port", timeout=20)
            seconds = time.monotonic() - back
            check(pupil.read()["code"][13].endswith("writeln('Сумма цифр = ', s);"), "the other lesson's listing")
            other.step(RUN_42[8])
            shows(pupil, RUN_42[8], "the teacher's next step on the new port")
            print(f"chromium: the program back on port {FIRST_PORT + 5} found {seconds:.1f} s after it started, "
                  f"another lesson on {FIRST_PORT + 2} turned down")
    finally:
        for server in (feed, decoy, other):
            if server:
                server.close()


# ---- What a pupil expects ----

# After a reconnect: which run the teacher has now, and whether the pupil's look-back stays.
RUN_7 = [RUN_42[0], (6, ("7", "?!", "?!"), (1, 0, 0), False, ["Введите N: 7"]),
         (7, ("7", "?!", "0"), (0, 0, 1), False, ["Введите N: 7"]),
         (8, ("7", "?!", "0"), (-1, 0, 0), True, ["Введите N: 7"]),
         (10, ("7", "7", "0"), (-1, 1, 0), True, ["Введите N: 7"])]
RECONNECTS = [
    ("a new run, as far on as the old one", 2, RUN_42[:7], False),
    ("the program restarted, its run numbered 1 again", 1, RUN_7, False),
    ("the same run, gone on", 1, RUN_42[:8], True),
]


def faults():
    address = f"http://127.0.0.1:{FIRST_PORT}/"
    for what, run, steps, kept in RECONNECTS:
        feed = Feed(FIRST_PORT, run=1, states=RUN_42[:6])
        try:
            with chromium_pupil(address) as pupil:
                shows(pupil, RUN_42[5], "following")
                pupil.press(Keys.PAGE_UP)
                pupil.press(Keys.PAGE_UP)
                shows(pupil, RUN_42[3], "looking back", status="Вы смотрите шаг 4 из 6")
                feed.drop()
                says(pupil, "the program gone", status="не отвечает")
                feed.new_run(steps, run=run)
                forget_spoken(pupil)
                feed.listen()
                says(pupil, f"back: {what}", status=BACK_SAID, spoken=BACK_SAID)
                if kept:
                    shows(pupil, RUN_42[3], f"{what}: the pupil's step kept",
                          status=f"Вы смотрите шаг 4 из {len(steps)}")
                    pupil.press(Keys.END)
                    shows(pupil, steps[-1], f"{what}: End re-joins", status=FOLLOWING)
                else:
                    shows(pupil, steps[-1], f"{what}: the teacher's run followed", status=FOLLOWING)
                    pupil.press(Keys.PAGE_UP)
                    shows(pupil, steps[-2], f"{what}: PageUp looks back in the teacher's run",
                          status=f"Вы смотрите шаг {len(steps) - 1} из {len(steps)}")
                print(f"chromium: after a reconnect, {what}: "
                      + ("the pupil's look-back kept" if kept else "the pupil follows the teacher's run"))
        finally:
            feed.close()

    # The teacher steps back onto the step the pupil looks at: the pupil is with the teacher again.
    feed = Feed(FIRST_PORT, states=RUN_42[:7])
    try:
        with chromium_pupil(address) as pupil:
            shows(pupil, RUN_42[6], "following")
            pupil.press(Keys.PAGE_UP)
            pupil.press(Keys.PAGE_UP)
            shows(pupil, RUN_42[4], "looking back", status="Вы смотрите шаг 5 из 7")
            feed.step(RUN_42[5], at=5, said="Строка 11.")
            shows(pupil, RUN_42[4], "the teacher's step back, not yet to the pupil's",
                  status="Вы смотрите шаг 5 из 6; учитель на шаге 6")
            forget_spoken(pupil)
            feed.step(RUN_42[4], at=4, said="Строка 10.")
            shows(pupil, RUN_42[4], "the teacher back on the pupil's step", status=FOLLOWING)
            says(pupil, "the teacher back on the pupil's step", spoken=CAUGHT_UP)
            feed.step(RUN_42[5])
            shows(pupil, RUN_42[5], "the teacher's next step followed", status=FOLLOWING, spoken="Строка 11")
            print("chromium: the teacher stepping back onto the pupil's step: the pupil is told and follows on")
            # Pause: the same step in another mode is drawn, and not spoken again.
            forget_spoken(pupil)
            feed.step(RUN_42[5], at=6, change="mode")
            feed.step(RUN_42[6])
            shows(pupil, RUN_42[6], "the step after a pause", status=FOLLOWING, spoken="Строка")
            spoken = pupil.spoken()
            check(not any("Строка 11" in said for said in spoken),
                  f"a change of mode spoken as a step again: {spoken}")
            print("chromium: a pause is not spoken as a step again")
    finally:
        feed.close()

    # A lesson with cells the page has no boxes for is not drawn, and the pupil is told why.
    feed = Feed(FIRST_PORT, states=RUN_42[:3], cells="nask")
    try:
        with chromium_pupil(address) as pupil:
            says(pupil, "a lesson with a fourth cell", status="другие ячейки памяти")
            cells = pupil.script(
                "return Array.from(document.querySelectorAll('.cell .value')).map(v => v.textContent)")
            check(cells == ["?!"] * 3, f"a lesson the page cannot draw was drawn: {cells}")
            print("chromium: a lesson with other cells is refused in words")
    finally:
        feed.close()


if __name__ == "__main__":
    cases = {"access": access, "network": network, "faults": faults}
    if sys.argv[1:2] == ["numbers"] and len(sys.argv) == 3 and sys.argv[2] in ("chromium", "firefox", "webkit"):
        numbers(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] in cases:
        cases[sys.argv[1]]()
    else:
        sys.exit(__doc__)
    print("passed")
