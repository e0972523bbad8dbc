"""Debian's Chromium, headless and driven through WebDriver, on a page served from 127.0.0.1.

Shared by the web page's browser test and its benchmark.
"""
import contextlib
import os
import shutil
import subprocess
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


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
def chromium(width=1280, height=800, extra_flags=(), capabilities=None):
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
