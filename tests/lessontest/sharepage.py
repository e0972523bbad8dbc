"""The follower page in pupils' browsers, with the real teacher's program: the program sharing its
lesson on a free port of 127.0.0.1 on a private X server, driven with its own keys (xdotool); a
follower in one browser engine, read from its text and from screenshots at the design's places;
what a step of the lesson looks like there, and waiting until it does.

Shared by the follower page's tests (share-page.py, share-outage.py, share-page-alone.py).
"""
import contextlib
import io
import json
import os
import random
import signal
import socket
import subprocess
import tempfile
import time

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from . import browser

TITLE = "Циклы с условием. Сумма цифр числа."
PROMPT = "Ввод целого числа"
TIMEOUT = 15  # seconds for anything to reach a follower; far above the half a second it needs
DESIGN_WIDTH = 844  # the page's design pixels side by side; an upright screen's is 433 wide

YELLOW, WHITE, BLUE = (255, 255, 0), (255, 255, 255), (0, 0, 255)
CELL_COLOURS = {-1: (255, 194, 128), 0: (255, 255, 225), 1: (255, 255, 0)}
LOOP = (8, 9, 10, 11, 12, 13)

IDLE = (0, ("?!", "?!", "?!"), (0, 0, 0), False, [])

FOLLOWING = "Вы следите за уроком учителя"

# What the page shows, read from its text: the status line, the listing, the line marked for
# assistive technology, the cells' captions, the screen, the live region's messages, and where
# the lesson is drawn.
READ = """
const all = selector => Array.from(document.querySelectorAll(selector));
const stage = document.getElementById('stage').getBoundingClientRect();
return JSON.stringify({
  status: document.getElementById('status').textContent,
  code: all('#code li').map(row => row.textContent),
  current: all('#code li').map((row, i) => row.getAttribute('aria-current') ? i + 1 : 0).filter(Boolean),
  cells: all('.cell').map(cell => cell.textContent.trim()),
  screen: all('#screen > *').map(line => line.textContent),
  spoken: all('#speech > *').map(message => message.textContent),
  newest: document.getElementById('speech').lastElementChild ? !document.getElementById('speech').lastElementChild.oldMessage : false,
  stage: [stage.left, stage.top, stage.width, stage.height],
  viewport: [innerWidth, innerHeight, document.documentElement.scrollWidth,
             document.documentElement.scrollHeight, scrollX, scrollY],
  ratio: devicePixelRatio
});
"""


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def near(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


@contextlib.contextmanager
def teacher_display(width=1280, height=1024):
    """The teacher's private X server; yields its display name. -noreset: else it resets whenever
    its last client leaves (the teacher's program between a stop and a start, or xdotool between
    two searches), and turns away a client that connects just then."""
    server, display = browser.start_x_server("-noreset", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp")
    try:
        yield display
    finally:
        server.terminate()
        server.wait(timeout=10)


def free_port():
    """A port nothing listens on, below the range the system hands out for outgoing connections:
    other tests' many connections on the machine's loopback take their ports from that range, and
    the program listens on every address, where any of them would be in its way."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            low = int(ports.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for port in random.sample(range(max(1024, low - 10000), low), 200):
        with socket.socket() as probe:
            try:
                probe.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue
    raise AssertionError("no free port below the range for outgoing connections")


class Teacher:
    """The real program sharing its lesson on a private X server; keys pressed as a teacher would."""

    def __init__(self, program, port, display, folder):
        self.program, self.port, self.display, self.folder = program, port, display, folder
        self.environment = {**os.environ, "DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
                            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
                            "XDG_CONFIG_HOME": os.path.join(folder, "config")}
        self.process = None
        self.window = None
        self.arguments = []  # the command line's others, after --share=PORT

    # Where the teacher's commands run and the address its port is tried on: here, and the
    # loopback address (another network namespace in share-outage.py).
    address = "127.0.0.1"

    def inside(self, *command):
        return list(command)

    def xdotool(self, *arguments):
        return subprocess.run(self.inside("xdotool", *arguments), env=self.environment, check=True,
                              stdout=subprocess.PIPE, text=True, timeout=30).stdout

    def find(self, title, timeout=30):
        """A visible window of the program with exactly this title (read as _NET_WM_NAME, UTF-8)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(self.inside("xdotool", "search", "--onlyvisible", "--class", "^digit-sum-lesson$"),
                                   env=self.environment, stdout=subprocess.PIPE, text=True).stdout.split()
            for window in found:
                name = subprocess.run(self.inside("xprop", "-id", window, "-notype", "_NET_WM_NAME"),
                                      env={**self.environment, "LC_ALL": "C.UTF-8"},
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                if name.decode("utf-8", "replace").strip() == f'_NET_WM_NAME = "{title}"':
                    return window
            check(self.process.poll() is None, f"the teacher's program ended: {self.log()}")
            time.sleep(0.05)
        raise AssertionError(f"no window titled {title!r}: {self.log()}")

    def log(self):
        with open(os.path.join(self.folder, "teacher.log"), errors="replace") as log:
            return log.read()[-2000:]

    def start(self):
        with open(os.path.join(self.folder, "teacher.log"), "a") as log:
            self.process = subprocess.Popen(self.inside(self.program, f"--share={self.port}", *self.arguments),
                                            env=self.environment, stdout=log, stderr=subprocess.STDOUT)
        self.window = self.find(TITLE)
        deadline = time.monotonic() + 30
        while True:  # its port, as a pupil reaches it
            try:
                socket.create_connection((self.address, self.port), timeout=1).close()
                break
            except OSError:
                check(time.monotonic() < deadline, f"nothing listens on {self.address}:{self.port}: {self.log()}")
                time.sleep(0.1)
        time.sleep(0.3)  # mapped is not yet ready for keys

    def press(self, *keys):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", "--delay", "200", *keys)

    def answer(self, number):
        prompt = self.find(PROMPT, 10)
        self.xdotool("windowfocus", "--sync", prompt)
        self.xdotool("type", "--delay", "100", number)
        self.xdotool("key", "Return")

    def stop(self, how=signal.SIGTERM):
        """SIGTERM ends the program as the teacher does; SIGKILL makes it vanish (a crash, a laptop
        whose battery ran out), with no word to the pupils."""
        if self.process and self.process.poll() is None:
            self.process.send_signal(how)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


class Follower:
    """The page in a browser driven through WebDriver (Chromium, WebKitGTK)."""

    def __init__(self, driver, name):
        self.driver, self.name = driver, name
        self.shot = None

    def read(self):
        return json.loads(self.script(READ))

    def script(self, source):
        return self.driver.execute_script(source)

    def screenshot(self):
        self.shot = Image.open(io.BytesIO(self.driver.get_screenshot_as_png())).convert("RGB")
        return self.shot

    def press(self, key):
        ActionChains(self.driver).send_keys(key).perform()

    def reload(self):
        """Opens the page anew, as a pupil joining now; returns once the new page runs (the old
        one, still showing the same step, would pass for it)."""
        self.script("window.oldPage = true")
        self.reload_page()
        until(self, "the page loads again", lambda: None if self.script(
            "return !window.oldPage && document.readyState === 'complete'") else "the old page still shows")

    def reload_page(self):
        self.driver.refresh()


class FirefoxFollower(Follower):
    """Firefox ESR: read through Marionette, keys and pictures from its X server."""
    NAMES = {Keys.PAGE_UP: "Prior", Keys.PAGE_DOWN: "Next", Keys.END: "End", Keys.F5: "F5"}

    def __init__(self, window):
        super().__init__(None, "firefox")
        self.window = window

    def script(self, source):
        return self.window.page.execute_script(source)

    def screenshot(self):
        self.shot = Image.open(io.BytesIO(self.window.screenshot())).convert("RGB")
        return self.shot

    def press(self, key):
        self.window.xdotool("key", self.NAMES.get(key, key))

    def reload_page(self):
        self.press(Keys.F5)


@contextlib.contextmanager
def follower(engine, address, width=browser.WIDTH, height=browser.HEIGHT):
    if engine in ("chromium", "layout"):
        with browser.chromium(width, height) as driver:
            driver.get(address)
            yield Follower(driver, "chromium")
    elif engine == "firefox":
        with browser.firefox(address, width, height, readable=True) as window:
            yield FirefoxFollower(window)
    elif engine == "webkit":
        with browser.webkit(width, height) as driver:
            driver.get(address)
            yield Follower(driver, "webkit")
    else:
        raise ValueError(engine)


# The design's places, in its pixels from the lesson's top left corner (side by side).
def line_point(k):
    """Right of code line k's text, on its row (code column 46..432, rows 27 high from 28)."""
    return 426, 28 + 27 * (k - 1) + 13


def cell_point(i):
    """Inside cell i's border (n, a, s at 439, 573, 707; 98 down), clear of its value."""
    return 433 + 6 + 134 * i + 8, 27 + 71 + 8


def pixel(page, shot, point):
    left, top, width, _ = page["stage"]
    unit = width / DESIGN_WIDTH
    ratio = shot.size[0] / page["viewport"][0]  # screenshots in device pixels
    return shot.getpixel((round((left + point[0] * unit) * ratio), round((top + point[1] * unit) * ratio)))


def text_colours(page, shot, k):
    """The colours of code line k's letters: the row's pixels that are not its background."""
    left, top, width, _ = page["stage"]
    unit = width / DESIGN_WIDTH
    ratio = shot.size[0] / page["viewport"][0]
    found = set()
    for x in range(46, 300, 1):
        for dy in (-4, -1, 2, 5):
            colour = shot.getpixel((round((left + x * unit) * ratio),
                                    round((top + (28 + 27 * (k - 1) + 13 + dy) * unit) * ratio)))
            if sum(colour) < 3 * 140:  # a letter's pixel, not white or yellow
                found.add(colour)
    return found


def blue_text(colours):
    return any(b >= 200 and r <= 60 and g <= 60 for r, g, b in colours)


def black_text(colours):
    return any(max(colour) <= 40 for colour in colours)


def picture_shows(page, shot, expected):
    """What of the expected step the screenshot does not show, or None."""
    line, _, states, loop, _ = expected
    for k in range(1, 16):
        want = YELLOW if k == line else WHITE
        got = pixel(page, shot, line_point(k))
        if not near(got, want):
            return f"line {k} is {got}, not {want}"
    for i, state in enumerate(states):
        got = pixel(page, shot, cell_point(i))
        if not near(got, CELL_COLOURS[state]):
            return f"cell {'nas'[i]} is {got}, not {CELL_COLOURS[state]} (state {state})"
    for k in (9, 11) if loop else (9, 5):
        colours = text_colours(page, shot, k)
        if loop and not blue_text(colours):
            return f"line {k} is not blue in the loop: {sorted(colours)[:5]}"
        if not loop and (blue_text(colours) or not black_text(colours)):
            return f"line {k} is not black: {sorted(colours)[:5]}"
    return None


def text_shows(page, expected):
    """What of the expected step the page's text does not show, or None."""
    line, captions, _, _, screen = expected
    if page["current"] != ([line] if line else []):
        return f"the marked line is {page['current']}, not {line}"
    if page["cells"] != list(captions):
        return f"the cells say {page['cells']}, not {list(captions)}"
    if page["screen"] != screen:
        return f"the screen says {page['screen']}, not {screen}"
    return None


def until(who, what, condition, timeout=TIMEOUT):
    """Polls condition() (which returns None when met, else why not) until met or timeout."""
    deadline = time.monotonic() + timeout
    while True:
        why = condition()
        if why is None:
            return
        if time.monotonic() > deadline:
            if who.shot is not None:
                who.shot.save(os.path.join(os.environ.get("SHARE_TEST_OUT", tempfile.gettempdir()),
                                           f"share-{who.name}-failure.png"))
            raise AssertionError(f"{who.name}: not within {timeout} s: {what}: {why}")
        time.sleep(0.05)


def shows(who, expected, what, status=FOLLOWING, spoken=None):
    """The follower shows the expected step, in its text and in its picture, with status in its
    status line; spoken: the start of its live region's newest message."""
    def condition():
        page = who.read()
        why = text_shows(page, expected)
        if why is None and status not in page["status"]:
            why = f"the status line says {page['status']!r}"
        if why is None and spoken is not None:
            # A message of its own, added: WebKit's screen reader says nothing of changed text.
            if not (page["spoken"] and page["spoken"][-1].startswith(spoken) and page["newest"]):
                why = f"the live region's newest new message is not {spoken!r}...: {page['spoken'][-2:]}"
        if why is None:
            why = picture_shows(page, who.screenshot(), expected)
        return why
    until(who, what, condition)
    who.script("document.querySelectorAll('#speech > *').forEach(message => { message.oldMessage = true; })")


def said(expected):
    return f"Строка {expected[0]}" if expected[0] else None


@contextlib.contextmanager
def sharing(program):
    """The teacher's program sharing on a free port of its own X server, and the address to open."""
    with tempfile.TemporaryDirectory(prefix="share-page-") as folder, teacher_display() as display:
        port = free_port()
        teacher = Teacher(program, port, display, folder)
        teacher.start()
        try:
            yield teacher, f"http://127.0.0.1:{port}/"
        finally:
            teacher.stop()
