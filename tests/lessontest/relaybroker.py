"""The school's broker as the relay's tests make it: a CA of the test's own (and another that signed
nothing here), the server's certificate for 127.0.0.1 signed by it, a password file with the
teacher, the access list of docs/relay.md, and a mosquitto configuration with an MQTT listener on
127.0.0.1 (which Debian 12's mosquitto 2.0.11 needs beside its websockets ones, and which the tests'
mosquitto_sub uses), a WebSockets-over-TLS listener for the teacher and, where asked, a plain
WebSockets one for pupils' pages (the page takes ws: only to loopback). 2.0.11 binds a websockets
listener to every address whatever it is told: the tests run it in a network namespace of their
own.

Shared by tests/share/relay.py, tests/share/relay-e2e.py and tests/orca/orca-follower.sh (which
runs `python3 -m lessontest.relaybroker FOLDER WSS_PORT WS_PORT MQTT_PORT` for the files).
"""
import os
import subprocess
import sys

USER = "teacher"
PASSWORD = "lesson-secret"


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


def set_password(folder, password):
    """The broker's password file with the teacher's password (mosquitto reads it again on SIGHUP)."""
    name = os.path.join(folder, "passwd")
    if os.path.exists(name):
        os.remove(name)
    subprocess.run(["mosquitto_passwd", "-c", "-b", name, USER, password], check=True,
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
