"""The browsers the web page's tests and benchmarks drive, on a page served from 127.0.0.1 or opened
from disk: Debian's Chromium, headless, through WebDriver; Firefox ESR on a private X server, driven
by xdotool's keys (Debian has no geckodriver); WebKitGTK (Safari's engine) through
webkit2gtk-driver, on a private X server.

Shared by the web page's browser tests and its benchmarks.
"""
import contextlib
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from .xserver import start_x_server  # noqa: F401  (sharepage, and relay.py without Selenium)

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

WIDTH, HEIGHT = 1280, 800  # the window's size (a school laptop's screen) unless told otherwise


@contextlib.contextmanager
def served(folder, server_script):
    """Serves folder on a free port of 127.0.0.1; yields the page's address."""
    server = subprocess.Popen([server_script, folder, "0"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()  # "The lesson: http://127.0.0.1:PORT/  ..."
        address = next((word for word in line.split() if word.startswith("http://")), None)
        if not address:
            raise RuntimeError(f"the page server did not start: {line!r}")
        yield address
    finally:
        server.terminate()
        server.wait(timeout=10)


@contextlib.contextmanager
def chromium(width=WIDTH, height=HEIGHT, extra_flags=(), capabilities=None):
    """A headless Chromium with a fresh profile and a viewport of width x height CSS pixels;
    capabilities adds WebDriver capabilities (such as its logs)."""
    profile = tempfile.mkdtemp(prefix="lesson-chromium-")
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in (
        "--headless", f"--window-size={width},{height}", f"--user-data-dir={profile}",
        "--force-device-scale-factor=1", "--hide-scrollbars",
        # WebGL without a GPU: ANGLE on SwiftShader, the software renderer Chromium ships.
        "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
        # No network but the page's own: nothing to wait for, nothing refused.
        "--no-first-run", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--disable-quic", "--disable-default-apps", *extra_flags,
    ):
        options.add_argument(flag)
    for name, value in (capabilities or {}).items():
        options.set_capability(name, value)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    driver = webdriver.Chrome(options=options, service=Service("/usr/bin/chromedriver"))
    try:
        # The window size includes no browser UI in headless mode; make the viewport exact anyway.
        inner = driver.execute_script("return [window.innerWidth, window.innerHeight]")
        if inner != [width, height]:
            driver.set_window_size(width + width - inner[0], height + height - inner[1])
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


@contextlib.contextmanager
def xvfb(width=WIDTH, height=HEIGHT):
    """A private X server of width x height; yields its display name."""
    server, display = start_x_server("-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp")
    try:
        yield display
    finally:
        server.terminate()
        server.wait(timeout=10)


class XWindow:
    """A browser's window on a private X server, driven as a pupil would: keys from xdotool,
    pictures of the window, and the X clipboard the browser copies to."""

    def __init__(self, display, window, page=None):
        self.display = display
        self.environment = {**os.environ, "DISPLAY": display}
        self.window = window
        self.page = page  # what runs a script in the page (a Marionette), where the browser has one

    def xdotool(self, *arguments, output=False):
        done = subprocess.run(["xdotool", *arguments], env=self.environment, check=True,
                              stdout=subprocess.PIPE if output else None, text=True)
        return done.stdout

    def screenshot(self):
        """The window's picture as PNG."""
        return subprocess.run(["import", "-window", self.window, "png:-"], env=self.environment,
                              check=True, stdout=subprocess.PIPE).stdout

    def title(self):
        return self.xdotool("getwindowname", self.window, output=True).rstrip("\n")

    def clipboard(self):
        return x_clipboard(self.display)


class _SelectionEvent(ctypes.Structure):
    # XSelectionEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong),
                ("pad", ctypes.c_long * 15)]


def x_clipboard(display_name, timeout=2.0):
    """The text on the X server's clipboard (the CLIPBOARD selection, as UTF-8), read as any X
    program pastes it: asked of its owner, which writes it to a property of our window. Empty when
    nothing owns the clipboard. (libX11 through ctypes: Debian 12 has no Python binding for X
    installed with the browsers, and xclip is not needed for anything else.)"""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XConvertSelection.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_ulong]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    selection_notify = 31

    display = x.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open the X display {display_name}")
    try:
        window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
        clipboard = x.XInternAtom(display, b"CLIPBOARD", 0)
        utf8 = x.XInternAtom(display, b"UTF8_STRING", 0)
        into = x.XInternAtom(display, b"LESSON_PASTE", 0)
        x.XConvertSelection(display, clipboard, utf8, into, window, 0)
        x.XFlush(display)
        event = _SelectionEvent()
        deadline = time.monotonic() + timeout
        while True:
            if x.XPending(display):
                x.XNextEvent(display, ctypes.byref(event))
                if event.type == selection_notify:
                    break
            elif time.monotonic() > deadline:
                raise RuntimeError("the clipboard's owner did not answer")
            else:
                time.sleep(0.01)
        if not event.property:
            return ""  # no owner, or it has no text
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        x.XGetWindowProperty(display, window, into, 0, 1 << 24, 1, 0, ctypes.byref(kind),
                             ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                             ctypes.byref(data))
        try:
            return ctypes.string_at(data, count.value).decode("utf-8") if data else ""
        finally:
            if data:
                x.XFree(data)
    finally:  # the window goes with the connection
        x.XCloseDisplay(display)


class Marionette:
    """Firefox's own remote protocol (which geckodriver translates WebDriver into), spoken directly:
    Debian 12 has no geckodriver. Used only to read the page; keys and pictures stay X's."""

    def __init__(self, port, timeout=30):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.stream = self.connection.makefile("rb")
        self.serial = 0
        self.receive()  # its greeting: the protocol's version
        self.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {}}})

    def receive(self):
        size = b""
        while not size.endswith(b":"):
            byte = self.stream.read(1)
            if not byte:
                raise RuntimeError("Firefox closed its remote connection")
            size += byte
        return json.loads(self.stream.read(int(size[:-1])))

    def command(self, name, parameters):
        self.serial += 1
        message = json.dumps([0, self.serial, name, parameters]).encode()
        self.connection.sendall(str(len(message)).encode() + b":" + message)
        while True:
            kind, serial, error, result = self.receive()
            if kind == 1 and serial == self.serial:
                if error:
                    raise RuntimeError(f"{name}: {error}")
                return result

    def execute_script(self, script, *arguments):
        return self.command("WebDriver:ExecuteScript", {"script": script, "args": list(arguments)})["value"]

    def close(self):
        self.connection.close()


FIREFOX_PREFERENCES = {
    # A first start with no questions, tabs or pages of its own.
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "browser.sessionstore.resume_from_crash": False,
}


@contextlib.contextmanager
def firefox(address, width=WIDTH, height=HEIGHT, preferences=None, readable=False, chrome=False):
    """Firefox ESR with a fresh profile on a private X server, kiosk (the page fills the window,
    no toolbar in its pictures), opened on address; yields its XWindow, placed at the screen's
    corner with the keyboard's focus. readable: with Marionette on, to read the page (its .page);
    chrome: Marionette may also run scripts in the browser's own chrome, as its menus do."""
    with tempfile.TemporaryDirectory(prefix="lesson-firefox-") as profile, xvfb(width, height) as display:
        readable = readable or chrome
        if readable:
            # A free port, written down; and none of the preferences it would set for tests (such
            # as no slow-script warning): the page runs in a pupil's Firefox, only read from here.
            preferences = {**(preferences or {}), "marionette.port": 0, "remote.prefs.recommended": False}
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            for name, value in {**FIREFOX_PREFERENCES, **(preferences or {})}.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        environment = {**os.environ, "DISPLAY": display, "MOZ_CRASHREPORTER_DISABLE": "1"}
        # Its window is born at its size: Firefox's own choice is 90 % of the screen, and a page
        # that lays out before a later resize stays as laid out (the lesson does not re-centre).
        process = subprocess.Popen(["firefox-esr", "--no-remote", "--profile", profile, "--kiosk",
                                    "-width", str(width), "-height", str(height),
                                    *(["--marionette"] if readable else []),
                                    *(["-remote-allow-system-access"] if chrome else []), address],
                                   env=environment, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        page = None
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "firefox"],
                                   env=environment, check=True, stdout=subprocess.PIPE, text=True,
                                   timeout=60).stdout.split()
            if readable:
                page = Marionette(marionette_port(profile))
            window = XWindow(display, found[0], page)
            # No window manager: make sure of the window's place and size, give it the keyboard,
            # pointer out of the way.
            window.xdotool("windowmove", "--sync", window.window, "0", "0")
            window.xdotool("windowsize", "--sync", window.window, str(width), str(height))
            window.xdotool("mousemove", "--sync", "1", "1")
            window.xdotool("windowfocus", "--sync", window.window)
            yield window
        finally:
            if page:
                page.close()
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=30)


def marionette_port(profile, timeout=60):
    """The port Firefox's Marionette listens on: it writes it into the profile once listening."""
    written = os.path.join(profile, "MarionetteActivePort")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(written):
            with open(written) as file:
                port = file.read().strip()
            if port.isdigit():
                return int(port)
        time.sleep(0.05)
    raise RuntimeError("Firefox's Marionette did not start")


@contextlib.contextmanager
def webkit(width=WIDTH, height=HEIGHT, webgl=True):
    """WebKitGTK's MiniBrowser through webkit2gtk-driver on a private X server, its window width x
    height; yields the driver (and its .display, for the X clipboard)."""
    from selenium.webdriver.webkitgtk.options import Options as WebKitOptions

    with xvfb(width, height) as display:
        # For the driver and the browser it starts: the private display, and Skia's CPU renderer.
        # On Mesa's software GL, WebKit's GPU painting now and then fails to compile one of Skia's
        # own shaders and its page process dies (about 1 start in 40).
        environment = {"DISPLAY": display, "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}
        before = {name: os.environ.get(name) for name in environment}
        os.environ.update(environment)
        try:
            options = WebKitOptions()
            options.binary_location = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
            options.add_argument("--automation")
            if not webgl:
                options.add_argument("--enable-webgl=false")
            driver = webdriver.WebKitGTK(options=options, executable_path="/usr/bin/WebKitWebDriver")
        finally:
            for name, value in before.items():
                if value is None:
                    os.environ.pop(name)
                else:
                    os.environ[name] = value
        driver.display = display
        try:
            driver.set_window_size(width, height)
            yield driver
        finally:
            driver.quit()
