"""The school's broker as the relay's tests make it: a CA of the test's own (and another that signed
nothing here), the server's certificate for 127.0.0.1 signed by it, a password file with the
teacher, the access list of docs/relay.md, and a mosquitto configuration with an MQTT listener on
127.0.0.1 (which Debian 12's mosquitto 2.0.11 needs beside its websockets ones, and which the tests'
mosquitto_sub uses), a WebSockets-over-TLS listener for the teacher and, where asked, a plain
WebSockets one for pupils' pages (the page takes ws: only to loopback). 2.0.11 binds a websockets
listener to every address whatever it is told: the tests run it in a network namespace of their
own.

With RELAY_MOSQUITTO_ROOT naming the Debian 13 build root (scripts/build-root), the broker is
that root's mosquitto 2.0.21 instead, entered with chroot as bench/relay-bench.py does, its files
in the root's /tmp; its configuration is then the example of packaging/mosquitto (docs/relay.md)
itself, only its paths and port the test's and its listener on 127.0.0.1, with the pupils' plain
listener and the tests' own MQTT one after it. That version needs no MQTT listener beside its
websockets one: the one here is only for mosquitto_sub and mosquitto_pub, which speak no
websockets.

Shared by tests/share/relay.py, tests/share/relay-e2e.py and tests/orca/orca-follower.sh (which
runs `python3 -m lessontest.relaybroker FOLDER WSS_PORT WS_PORT MQTT_PORT` for the files).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

USER = "teacher"
PASSWORD = "lesson-secret"
ROOT = os.environ.get("RELAY_MOSQUITTO_ROOT") or None
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                       "mosquitto")


def chrooted():
    """Whether the broker runs in another root ("/" on Debian 13 itself: its own mosquitto)."""
    return ROOT is not None and os.path.realpath(ROOT) != "/"


def folder(prefix):
    """A new folder for a broker's files, where that broker sees them (remove it when done)."""
    return tempfile.mkdtemp(prefix=prefix, dir=os.path.join(ROOT, "tmp") if chrooted() else None)


def inside(name):
    """A path of this machine as the broker sees it."""
    if not chrooted():
        return name
    relative = os.path.relpath(os.path.realpath(name), os.path.realpath(ROOT))
    if relative.startswith(".."):
        raise ValueError(name + " is outside the broker's root " + ROOT)
    return "/" + relative


def command(*arguments):
    """A command of the broker's Debian (mosquitto, mosquitto_passwd) as this machine runs it: in the
    root with chroot alone, which execs it, so the process started is the command itself."""
    if not chrooted():
        return list(arguments)
    return ["chroot", ROOT, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG=C.UTF-8"] + list(arguments)


def start(conf, **options):
    """The broker of the configuration conf (a path of this machine), started."""
    return subprocess.Popen(command("mosquitto", "-c", inside(conf)), **options)


def make(folder, mqtt_port, wss_port, ws_port=None, password=PASSWORD):
    """Writes the credentials and mosquitto.conf into folder; returns the configuration's path."""

    def run(*arguments):
        subprocess.run(arguments, check=True, capture_output=True, cwd=folder, timeout=60)

    def path(name):
        return os.path.join(folder, name)

    for ca in ("ca", "other-ca"):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Lesson test " + ca, "-keyout", ca + ".key", "-out", ca + ".pem")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", "server.key", "-out", "server.csr")
    with open(path("san.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
    set_password(folder, password)
    if ROOT:
        return debian13(folder, mqtt_port, wss_port, ws_port)
    with open(path("acl"), "w") as acl:
        # Anonymous clients read every room; a teacher writes in rooms of their own name.
        acl.write("topic read digit-sum-lesson/#\n"
                  "pattern readwrite digit-sum-lesson/%u/#\n")
    pupils = f"listener {ws_port}\nprotocol websockets\n" if ws_port else ""
    with open(path("mosquitto.conf"), "w") as conf:
        conf.write(f"""user root
persistence false
per_listener_settings false
allow_anonymous true
password_file {path("passwd")}
acl_file {path("acl")}
log_dest file {path("mosquitto.log")}
listener {mqtt_port} 127.0.0.1
{pupils}listener {wss_port}
protocol websockets
cafile {path("ca.pem")}
certfile {path("server.pem")}
keyfile {path("server.key")}
""")
    return path("mosquitto.conf")


def debian13(folder, mqtt_port, wss_port, ws_port):
    """The example configuration and access list, with the test's files and ports."""
    def path(name):
        return os.path.join(folder, name)

    shutil.copyfile(os.path.join(EXAMPLE, "digit-sum-lesson.acl"), path("acl"))
    os.chmod(path("acl"), 0o600)  # else a warning, refused by later versions
    with open(os.path.join(EXAMPLE, "digit-sum-lesson.conf")) as example:
        conf = example.read()
    for pattern, replacement in (
            (r"^password_file .*$", "password_file " + inside(path("passwd"))),
            (r"^acl_file .*$", "acl_file " + inside(path("acl"))),
            (r"^listener \d+$", f"listener {wss_port} 127.0.0.1"),
            (r"^certfile .*$", "certfile " + inside(path("server.pem"))),
            (r"^keyfile .*$", "keyfile " + inside(path("server.key")))):
        conf, found = re.subn(pattern, replacement, conf, flags=re.M)
        if found != 1:
            raise ValueError(f"packaging/mosquitto/digit-sum-lesson.conf: {pattern} found {found} times")
    pupils = f"listener {ws_port} 127.0.0.1\nprotocol websockets\n" if ws_port else ""
    with open(path("mosquitto.conf"), "w") as file:
        # As root, as in the other tests: the files here are the test's, mode 600.
        file.write(f"user root\nlog_dest file {inside(path('mosquitto.log'))}\n{conf}\n{pupils}"
                   f"# The tests' own subscribers and publishers.\nlistener {mqtt_port} 127.0.0.1\n")
    return path("mosquitto.conf")


def set_password(folder, password):
    """The broker's password file with the teacher's password (mosquitto reads it again on SIGHUP)."""
    name = os.path.join(folder, "passwd")
    if os.path.exists(name):
        os.remove(name)
    subprocess.run(command("mosquitto_passwd", "-c", "-b", inside(name), USER, password), check=True,
                   capture_output=True, timeout=60)


def password_file(name, password=PASSWORD):
    """The teacher's --password-file: the password, readable by its owner only."""
    with open(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
        file.write(password + "\n")
    return name


if __name__ == "__main__":
    where, wss, ws, mqtt = sys.argv[1:5]
    make(where, int(mqtt), int(wss), int(ws))
    password_file(os.path.join(where, "password"))
