#!/usr/bin/python3
"""Pupils' browsers following the real teacher's program: the program shares its lesson on a free
port of 127.0.0.1 on a private X server and is driven with its own keys (xdotool); a follower in one
browser engine is read from its text and from screenshots at the design's places.

Usage: share-page.py ENGINE PROGRAM
  chromium, firefox, webkit  one follower: a whole run with N = 42, a join in the middle, looking
                             back and re-joining, the teacher's step back and Stop, the teacher gone
                             and back (Firefox also: its own zoom enlarges the lesson)
  layout                     Chromium on a phone upright and on its side, a tablet, a laptop and a
                             projector: the lesson fits, keeps the design's proportions, and no key
                             of the page scrolls it
  full                       Chromium when the class is full: the page says so, tries again by
                             itself, and follows once there is room
"""
import base64
import os
import selectors
import signal
import socket
import struct
import sys
import tempfile
import threading
import time

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest.run42 import ASKING, N, RUN_42, STOPPED  # noqa: E402
from lessontest.sharepage import (  # noqa: E402
    DESIGN_WIDTH, FOLLOWING, IDLE, Teacher, check, follower, free_port, said, sharing, shows,
    teacher_display, text_shows, until)


def follow(engine, program):
    with sharing(program) as (teacher, address), follower(engine, address) as pupil:
        follow_lesson(teacher, pupil)
        if engine == "firefox":
            zoom(pupil)


def follow_lesson(teacher, pupil):
    shows(pupil, IDLE, "before the first run: the teacher's lesson, nothing marked")
    page = pupil.read()
    check(len(page["code"]) == 15 and page["code"][0].endswith("program lab;"),
          f"the listing: {page['code']}")
    print(f"{pupil.name}: the lesson as the teacher's window shows it, nothing marked")

    # Run 1: from Start, through the prompt, step by step.
    teacher.press("F7")
    shows(pupil, RUN_42[0], "Start", spoken=said(RUN_42[0]))
    teacher.press("F8")
    shows(pupil, ASKING, "the teacher's prompt is open", status="Учитель вводит N")
    teacher.answer(N)
    for index in range(1, 9):
        if index > 1:
            teacher.press("F8")
        shows(pupil, RUN_42[index], f"step {index}", spoken=said(RUN_42[index]))
    print(f"{pupil.name}: followed the run to step {index + 1}")

    # The teacher's step back, and on again.
    teacher.press("Prior")
    shows(pupil, RUN_42[7], "the teacher's step back")
    pupil.press(Keys.PAGE_UP)  # the run so far ends at the teacher's step now
    shows(pupil, RUN_42[6], "PageUp after the teacher's step back", status="Вы смотрите шаг 7 из 8; учитель на шаге 8")
    pupil.press(Keys.END)
    shows(pupil, RUN_42[7], "End after the teacher's step back")
    teacher.press("F8")
    shows(pupil, RUN_42[8], "the teacher's step on after the step back")
    teacher.press("F8")
    shows(pupil, RUN_42[9], "step 9")
    print(f"{pupil.name}: the teacher's step back reached it")

    # Joining in the middle: the current step at once, and the run so far to look back on.
    pupil.reload()
    shows(pupil, RUN_42[9], "joined in the middle of the run", spoken=said(RUN_42[9]))
    pupil.press(Keys.PAGE_UP)
    shows(pupil, RUN_42[8], "PageUp: one step back", status="Вы смотрите шаг 9 из 10; учитель на шаге 10",
          spoken="Шаг 9 из 10. Строка 10")
    pupil.press(Keys.PAGE_UP)
    shows(pupil, RUN_42[7], "PageUp again", status="Вы смотрите шаг 8 из 10; учитель на шаге 10",
          spoken="Шаг 8 из 10. Строка 8")
    teacher.press("F8")  # the teacher goes on; the pupil stays where they look
    shows(pupil, RUN_42[7], "the teacher's step while looking back",
          status="Вы смотрите шаг 8 из 11; учитель на шаге 11")
    pupil.press(Keys.PAGE_DOWN)
    shows(pupil, RUN_42[8], "PageDown", status="Вы смотрите шаг 9 из 11; учитель на шаге 11")
    pupil.press(Keys.END)
    shows(pupil, RUN_42[10], "End re-joins at the teacher's step", spoken=said(RUN_42[10]))
    pupil.press(Keys.PAGE_UP)
    shows(pupil, RUN_42[9], "PageUp from the teacher's step", status="Вы смотрите шаг 10 из 11; учитель на шаге 11",
          spoken="Шаг 10 из 11. Строка 11")
    pupil.press(Keys.PAGE_DOWN)
    shows(pupil, RUN_42[10], "PageDown to the teacher's step re-joins", spoken=said(RUN_42[10]))
    check(pupil.read()["viewport"][4:] == [0, 0], "a key scrolled the page")
    print(f"{pupil.name}: joined in the middle, looked back with PageUp, re-joined with End and with PageDown")
    for index in range(11, len(RUN_42)):
        teacher.press("F8")
        shows(pupil, RUN_42[index], f"step {index}", spoken=said(RUN_42[index]))
    print(f"{pupil.name}: followed the whole run with N = 42 to its end")

    # Run 2: Stop in the middle.
    teacher.press("F7")
    shows(pupil, RUN_42[0], "Start again: the new run")
    teacher.press("F8")
    teacher.answer(N)
    shows(pupil, RUN_42[1], "step 1 of the new run")
    teacher.press("F8", "F8")
    shows(pupil, RUN_42[3], "step 3 of the new run")
    teacher.press("ctrl+F2")
    shows(pupil, STOPPED, "the teacher's Stop")
    print(f"{pupil.name}: the teacher's Stop reached it")

    # The teacher's program gone without a word: the last step stays; back, and the page follows
    # it again.
    teacher.stop(signal.SIGKILL)
    shows(pupil, STOPPED, "the teacher's program gone", status="не отвечает")
    time.sleep(2)  # a few of the page's retries find nothing
    teacher.start()
    shows(pupil, IDLE, "the teacher's program back", status="снова на связи")
    check(FOLLOWING in pupil.read()["status"], "not following after the teacher came back")
    teacher.press("F7")
    shows(pupil, RUN_42[0], "Start after coming back")
    messages = len(pupil.read()["spoken"])
    check(messages <= 10, f"the live region keeps {messages} old messages")
    print(f"{pupil.name}: said when the teacher's program was gone and followed it again when back")

    # The teacher ends the program: told as the end of the show, not as a lost link.
    teacher.stop()
    shows(pupil, RUN_42[0], "the teacher's program closed", status="закончил показ")
    check("Учитель закончил показ" in " ".join(pupil.read()["spoken"]), "the end of the show was not said")
    print(f"{pupil.name}: told that the teacher ended the show")


def zoom(pupil):
    """Firefox's own zoom (Ctrl+Plus) enlarges the lesson, as it does any page."""
    before = pupil.read()
    pupil.window.xdotool("key", "ctrl+plus", "ctrl+plus")
    grown = {}

    def larger():
        page = pupil.read()
        grown["by"] = page["stage"][2] * page["ratio"] / (before["stage"][2] * before["ratio"])
        return None if grown["by"] > 1.15 else f"the lesson is {grown['by']:.2f} times as large"
    until(pupil, "Ctrl+Plus twice enlarges the lesson", larger)
    print(f"firefox: Ctrl+Plus twice: the lesson {grown['by']:.2f} times as large")


# Screens pupils have, in CSS pixels: the lesson side by side or, upright, the machine under the
# code; the smallest scale a pupil gets on each (one design pixel in CSS pixels).
SCREENS = [
    ("phone upright", 390, 844, True, 433, 0.78),
    ("phone on its side", 844, 390, True, 844, 0.65),
    ("tablet upright", 768, 1024, True, 433, 0.98),
    ("laptop", 1280, 800, False, 844, 1.45),
    ("projector", 1920, 1080, False, 844, 2.10),
]


def layout(program):
    with sharing(program) as (teacher, address):
        teacher.press("F7", "F8")
        teacher.answer(N)
        teacher.press("F8", "F8", "F8")
        with follower("layout", address) as pupil:
            for name, width, height, mobile, design, smallest in SCREENS:
                screen(pupil, address, name, width, height, mobile, design, smallest)
            scrolling_keys(pupil, address)


def screen(pupil, address, name, width, height, mobile, design, smallest):
    # Headless Chromium's windows are at least 500 wide: narrower screens are emulated, as phones.
    pupil.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
    pupil.driver.get(address)
    if design == DESIGN_WIDTH:  # the pictures' places are the design's side by side
        shows(pupil, RUN_42[4], f"{name}: the teacher's step")
    else:
        until(pupil, f"{name}: the teacher's step", lambda: text_shows(pupil.read(), RUN_42[4]))
    page = pupil.read()
    left, top, stage_width, stage_height = page["stage"]
    inner_width, inner_height, scroll_width, scroll_height = page["viewport"][:4]
    check((inner_width, inner_height) == (width, height), f"{name}: the viewport is {inner_width} x {inner_height}")
    check(scroll_width <= width and scroll_height <= height,
          f"{name}: the page is {scroll_width} x {scroll_height}, larger than the screen")
    unit = stage_width / design
    check(unit >= smallest, f"{name}: one design pixel is {unit:.2f} CSS pixels, less than {smallest}")
    ratio = (471 if design == DESIGN_WIDTH else 915) / design
    check(abs(stage_height - stage_width * ratio) <= 2,
          f"{name}: the lesson is {stage_width:.0f} x {stage_height:.0f}, not in the design's proportions")
    # The design's places, scaled: code line 1, the marked line, cell n, the screen's font.
    places = pupil.script("""
      const box = element => { const r = element.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
      const rows = document.querySelectorAll('#code li');
      return {line1: box(rows[0].lastElementChild), marked: box(document.querySelector('#code li[aria-current]')),
              cellN: box(document.querySelector('.cell')), codeFont: parseFloat(getComputedStyle(rows[0]).fontSize),
              screenFont: parseFloat(getComputedStyle(document.getElementById('screen')).fontSize),
              buttons: Array.from(document.querySelectorAll('button')).map(box)};""")
    machine_left, machine_top = (433, 27) if design == DESIGN_WIDTH else (0, 471)
    expected = {"line1": (46, 28, 386, 27), "marked": (1, 28 + 27 * 9, 431, 27),
                "cellN": (machine_left + 6, machine_top + 71, 134, 81)}
    for what, (x, y, w, h) in expected.items():
        got = places[what]
        want = (left + x * unit, top + y * unit, w * unit, h * unit)
        check(all(abs(a - b) <= 2 for a, b in zip(got, want)),
              f"{name}: {what} at {[round(v) for v in got]}, not {[round(v) for v in want]}")
    check(abs(places["codeFont"] - 24 * unit) <= 0.5 and abs(places["screenFont"] - 27 * unit) <= 0.5,
          f"{name}: fonts {places['codeFont']} and {places['screenFont']} px at {unit:.2f} a design pixel")
    for box in places["buttons"]:
        check(box[2] >= 48 and box[3] >= 48, f"{name}: a button of {box[2]:.0f} x {box[3]:.0f} CSS pixels")
        check(box[0] >= 0 and box[1] >= 0 and box[0] + box[2] <= width and box[1] + box[3] <= height,
              f"{name}: a button at {[round(v) for v in box]} is off the screen")
    print(f"{name} ({width} x {height}): the lesson {stage_width:.0f} x {stage_height:.0f}, "
          f"{unit:.2f} CSS pixels a design pixel, buttons {min(b[3] for b in places['buttons']):.0f} high")


def scrolling_keys(pupil, address):
    """A pupil zoomed in: the page is larger than the window, and still PageUp, PageDown and End
    step through the lesson without scrolling it, with the focus anywhere."""
    pupil.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    pupil.driver.get(address)
    until(pupil, "the teacher's step", lambda: text_shows(pupil.read(), RUN_42[4]))
    pupil.script("document.documentElement.style.setProperty('--zoom', '2')")
    page = pupil.read()
    check(page["viewport"][3] > page["viewport"][1] * 1.5, f"the page did not grow: {page['viewport']}")
    for focus in ("document.body", "document.getElementById('screen')", "document.getElementById('back')"):
        pupil.script(f"{focus}.focus(); window.scrollTo(0, 0)")
        for key, expected in ((Keys.PAGE_UP, RUN_42[3]), (Keys.PAGE_DOWN, RUN_42[4]),
                              (Keys.PAGE_UP, RUN_42[3]), (Keys.END, RUN_42[4])):
            pupil.press(key)
            until(pupil, f"the key with the focus on {focus}", lambda: text_shows(pupil.read(), expected))
            scrolled = pupil.read()["viewport"][4:]
            check(scrolled == [0, 0], f"a key with the focus on {focus} scrolled the page to {scrolled}")
    print("PageUp, PageDown and End step through the lesson without scrolling it, with the focus anywhere")


class Crowd:
    """Followers without a browser: WebSockets that read the feed and answer the server's pings,
    as a page does, on a thread of their own; each from a loopback address of its own (127.3.x.y),
    as each pupil's device has its own, for the server lets one address take only a few places."""

    def __init__(self, port, count):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.sockets = [self.join(f"127.3.{i // 250}.{i % 250 + 1}") for i in range(count)]
        self.running = True
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def join(self, address):
        follower = socket.create_connection(("127.0.0.1", self.port), timeout=10, source_address=(address, 0))
        key = base64.b64encode(os.urandom(16)).decode()
        follower.sendall((f"GET /feed HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nUpgrade: websocket\r\n"
                          f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        answer = b""
        while b"\r\n\r\n" not in answer and len(answer) < 4096:
            chunk = follower.recv(4096)
            check(chunk, "the server closed a follower's connection during its handshake")
            answer += chunk
        check(answer.startswith(b"HTTP/1.1 101"), f"the feed answered {answer[:60]!r}")
        follower.setblocking(False)
        self.selector.register(follower, selectors.EVENT_READ, bytearray(answer.split(b"\r\n\r\n", 1)[1]))
        return follower

    def read(self):
        while self.running:
            for key, _ in self.selector.select(timeout=0.1):
                try:
                    data = key.fileobj.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    continue
                key.data.extend(data)
                self.frames(key.fileobj, key.data)

    @staticmethod
    def frames(follower, buffer):
        """Takes whole frames off buffer; answers a ping with its pong (masked, as a client must)."""
        while len(buffer) >= 2:
            size, at = buffer[1] & 0x7F, 2
            if size == 126:
                if len(buffer) < 4:
                    return
                size, at = struct.unpack("!H", buffer[2:4])[0], 4
            elif size == 127:
                if len(buffer) < 10:
                    return
                size, at = struct.unpack("!Q", buffer[2:10])[0], 10
            if len(buffer) < at + size:
                return
            opcode, payload = buffer[0] & 0x0F, bytes(buffer[at:at + size])
            del buffer[:at + size]
            if opcode == 0x9:  # ping
                mask = os.urandom(4)
                follower.sendall(bytes([0x8A, 0x80 | len(payload)]) + mask +
                                 bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def leave(self, count):
        for feed in self.sockets[:count]:
            self.selector.unregister(feed)
            feed.close()
        del self.sockets[:count]

    def close(self):
        self.running = False
        self.thread.join(timeout=5)
        self.leave(len(self.sockets))


FULL_CLASS = 200  # the most followers the teacher's program takes


def full(program):
    with tempfile.TemporaryDirectory(prefix="share-page-") as folder, teacher_display() as display:
        port = free_port()
        teacher = Teacher(program, port, display, folder)
        teacher.start()
        crowd = None
        try:
            crowd = Crowd(port, FULL_CLASS)
            with follower("chromium", f"http://127.0.0.1:{port}/") as pupil:
                until(pupil, "the page says the class is full", lambda: None if "слишком много учеников" in
                      pupil.read()["status"] else f"the status line says {pupil.read()['status']!r}")
                print("chromium: the page says the class is full")
                crowd.leave(1)
                shows(pupil, IDLE, "room again: the page follows by itself")
                print("chromium: once a follower left, the page tried again and follows")
        finally:
            if crowd:
                crowd.close()
            teacher.stop()


if __name__ == "__main__":
    cases = {"layout": layout, "full": full}
    if len(sys.argv) != 3 or sys.argv[1] not in ("chromium", "firefox", "webkit", *cases):
        sys.exit(__doc__)
    if sys.argv[1] in cases:
        cases[sys.argv[1]](sys.argv[2])
    else:
        follow(sys.argv[1], sys.argv[2])
    print("passed")
