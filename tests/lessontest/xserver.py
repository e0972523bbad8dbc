"""An X server of a test's own."""
import os
import random
import subprocess
import tempfile
import time


def start_x_server(*arguments):
    """Xvfb on a display of its own; returns its process and display name, once it takes clients.
    Not -displayfd: in a network namespace of a test's own it sees no other server's socket and
    takes :0, as every such test's server does, and two servers of one number at once compile their
    keymaps into one file (/var/lib/xkb/server-0.xkm), where one of them fails ("Failed to activate
    virtual core keyboard"). A number of its own, whose lock file the server takes: it refuses one
    that another server holds, and another number is tried."""
    for number in random.sample(range(200, 30000), 20):
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        display = f":{number}"
        with tempfile.TemporaryFile() as errors:
            server = subprocess.Popen(["Xvfb", display, *arguments], stdout=subprocess.DEVNULL, stderr=errors)
            deadline = time.monotonic() + 30
            while server.poll() is None and time.monotonic() < deadline:
                if subprocess.run(["xdpyinfo"], env={**os.environ, "DISPLAY": display}, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0:
                    return server, display
                time.sleep(0.05)
            server.kill()
            server.wait(timeout=10)
            errors.seek(0)
            said = errors.read().decode(errors="replace")
        if "already active" not in said:
            raise RuntimeError(f"Xvfb did not start on {display}: {said[-500:]}")
    raise RuntimeError("no free display for Xvfb")
