#!/usr/bin/env python3
"""A classroom's Wi-Fi for the share bench: lossy and jittery, built from VDE in network
namespaces that this file creates and removes itself.

    teacher's namespace: wifi0 10.77.0.1 ── vde_switch (the access point)
                                               ├─ wirefilter ── vde_switch ── wifi0 of group 0
                                               ├─ wirefilter ── vde_switch ── wifi0 of group 1
                                               └─ ...

Each group of pupils is a namespace whose tap holds one address per pupil (10.77.0.10 and on),
so that the server sees as many devices as there are pupils; each group reaches the teacher
through its own wirefilter, which loses and delays frames independently in each direction (in
order: Wi-Fi retries, it does not reorder). Neighbour entries are fixed on both sides, so that
ARP's own losses (a second's wait each) are not taken for the share's.

No namespace has a name: each one is held by the vde_switch inside it, and every process here
dies with the bench (setpriv --pdeathsig) even when the bench is killed outright, so a bench
that ends in any way leaves no namespace, tap or VDE process behind.

Usage: lossylink.py [PINGS]   builds the link, prints what a ping through it measures, removes it.
"""
import asyncio
import ctypes
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

NET = "10.77.0."
TEACHER = NET + "1"
FIRST_PUPIL = 10
CLONE_NEWNET = 0x40000000

_libc = ctypes.CDLL(None, use_errno=True)


def missing():
    """Why the link cannot be built here, or None."""
    if os.geteuid() != 0:
        return "needs root (network namespaces and taps)"
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun"
    for tool in ("vde_switch", "wirefilter", "unshare", "nsenter", "setpriv", "ip", "ping"):
        if not shutil.which(tool):
            return f"no {tool} (scripts/install-deps --test installs it)"
    return None


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        error = ctypes.get_errno()
        raise OSError(error, "setns: " + os.strerror(error))


def _remove_orphans():
    """The folders of benches killed outright (their VDE processes have ended with them)."""
    base = tempfile.gettempdir()
    for name in os.listdir(base):
        match = re.fullmatch(r"lossy-link-(\d+)-\w+", name)
        if match and not os.path.exists(f"/proc/{match.group(1)}"):
            shutil.rmtree(os.path.join(base, name), ignore_errors=True)


class Classroom:
    """The teacher's namespace and `groups` namespaces of `per_group` pupils, each group behind
    its own link of `loss` per cent loss and `delay` ms (wirefilter's syntax: 30+20 is 10..50 ms,
    uniformly) each way."""

    def __init__(self, groups=10, per_group=20, loss="5", delay="30+20"):
        self.groups, self.per_group, self.loss, self.delay = groups, per_group, loss, delay
        self.processes = []
        self.ns_fds = []
        _remove_orphans()
        self.work = tempfile.mkdtemp(prefix=f"lossy-link-{os.getpid()}-")
        self.log = open(os.path.join(self.work, "vde.log"), "wb")
        self.root_fd = None
        self.switches = []  # the teacher's, then each group's: their processes hold the namespaces

    # --- building and removing ---------------------------------------------------------------

    def _spawn(self, arguments):
        # stdin stays open: VDE's tools end at its end, which is also how they end with the bench.
        process = subprocess.Popen(["setpriv", "--pdeathsig", "TERM"] + arguments,
                                   stdin=subprocess.PIPE, stdout=self.log, stderr=self.log)
        self.processes.append(process)
        return process

    def _in(self, switch, script):
        """Runs a shell script in a switch's namespace."""
        done = subprocess.run(["nsenter", "-t", str(switch.pid), "-n", "sh", "-ec", script],
                              capture_output=True, text=True, timeout=30)
        if done.returncode:
            raise RuntimeError(f"in a namespace of the link: {script!r}: {done.stderr.strip()}")
        return done.stdout

    def _switch(self, name, ports=8):
        sock = os.path.join(self.work, name)
        switch = self._spawn(["unshare", "--net", "vde_switch", "-n", str(ports), "-s", sock,
                              "-t", "wifi0"])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if switch.poll() is not None:
                raise RuntimeError("vde_switch ended: " + self.log_text())
            # Its tap exists, and it listens on its socket.
            if (os.path.exists(os.path.join(sock, "ctl")) and subprocess.run(
                    ["nsenter", "-t", str(switch.pid), "-n", "ip", "link", "show", "wifi0"],
                    capture_output=True).returncode == 0):
                break
            time.sleep(0.02)
        else:
            raise RuntimeError("vde_switch did not start: " + self.log_text())
        self.switches.append(switch)
        return switch, sock

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.work, "vde.log"), errors="replace") as log:
            return log.read()[-2000:]

    def start(self):
        self.root_fd = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        setup = ("ip link set lo up; ip link set wifi0 up; "
                 "sysctl -q -w net.ipv6.conf.all.disable_ipv6=1; "
                 "ip -br link show wifi0 | awk '{print $3}'; ")
        teacher, teacher_sock = self._switch("teacher", ports=self.groups + 8)
        teacher_mac = self._in(teacher, setup + f"ip addr add {TEACHER}/24 dev wifi0").split()[0]
        group_macs = []
        for g in range(self.groups):
            switch, sock = self._switch(f"group{g}")
            addresses = "; ".join(f"ip addr add {a}/24 dev wifi0" for a in self.addresses(g))
            group_macs.append(self._in(switch, setup + addresses + "; ip neigh replace "
                                       f"{TEACHER} lladdr {teacher_mac} dev wifi0 nud permanent")
                              .split()[0])
            self._spawn(["wirefilter", "-v", f"{teacher_sock}:{sock}"] +
                        (["-l", self.loss] if float(self.loss) else []) +
                        (["-d", self.delay] if self.delay not in ("", "0") else []))
        self._in(teacher, "; ".join(
            f"ip neigh replace {a} lladdr {group_macs[g]} dev wifi0 nud permanent"
            for g in range(self.groups) for a in self.addresses(g)))
        for switch in self.switches:
            self.ns_fds.append(os.open(f"/proc/{switch.pid}/ns/net", os.O_RDONLY))
        time.sleep(0.3)  # the wirefilters plugged into both switches
        for process in self.processes:
            if process.poll() is not None:
                raise RuntimeError("a VDE process ended: " + self.log_text())

    def close(self):
        for fd in self.ns_fds + ([self.root_fd] if self.root_fd is not None else []):
            os.close(fd)
        self.ns_fds, self.root_fd = [], None
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        if not self.log.closed:
            self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *_):
        self.close()

    # --- using it ------------------------------------------------------------------------------

    def addresses(self, group):
        first = FIRST_PUPIL + group * self.per_group
        return [NET + str(first + i) for i in range(self.per_group)]

    def pupils(self):
        """(group, address) of every pupil."""
        return [(g, a) for g in range(self.groups) for a in self.addresses(g)]

    def teacher_program(self, program):
        """A file that starts `program` with its arguments in the teacher's namespace, as the
        same process (so its memory is the program's), dying with the bench."""
        path = os.path.join(self.work, "teacher-program")
        with open(path, "w") as script:
            script.write("#!/bin/sh\nexec setpriv --pdeathsig TERM nsenter "
                         f"--net=/proc/{self.switches[0].pid}/ns/net -- "
                         f"'{os.path.abspath(program)}' \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    def socket(self, group, source):
        """A non-blocking TCP socket in a group's namespace, bound to a pupil's address."""
        _setns(self.ns_fds[1 + group])
        try:
            s = socket.socket()
        finally:
            _setns(self.root_fd)
        s.setblocking(False)
        s.bind((source, 0))
        return s

    def ping(self, count=100, interval=0.02):
        """From each group's first pupil to the teacher at once: (sent, received, round trips
        in ms)."""
        runs = [subprocess.Popen(
            ["nsenter", "-t", str(self.switches[1 + g].pid), "-n", "ping", "-n", "-c", str(count),
             "-i", str(interval), "-W", "2", "-I", self.addresses(g)[0], TEACHER],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for g in range(self.groups)]
        sent = received = 0
        times = []
        for run in runs:
            out = run.communicate(timeout=count * interval + 30)[0]
            match = re.search(r"(\d+) packets transmitted, (\d+) received", out)
            if match:
                sent += int(match.group(1))
                received += int(match.group(2))
            times += [float(t) for t in re.findall(r"time=([\d.]+) ms", out)]
        return sent, received, times


def link_figures(sent, received, times):
    """What a ping run says of the link, each way (loss and delay halved from the round trip)."""
    if not sent or not times:
        return "no ping answered"
    times = sorted(times)
    lost = 1 - received / sent
    each_way = 1 - (1 - lost) ** 0.5
    p50 = times[len(times) // 2]
    p99 = times[min(len(times) - 1, int(0.99 * (len(times) - 1) + 0.5))]
    return (f"ping: {lost * 100:.1f} % lost of {sent} (~{each_way * 100:.1f} % each way), "
            f"round trip p50 / p99 / max {p50:.0f} / {p99:.0f} / {times[-1]:.0f} ms")


async def open_in(classroom, group, source, port, timeout=10):
    """asyncio streams to the teacher's port from a pupil's address."""
    s = classroom.socket(group, source)
    try:
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(s, (TEACHER, port)),
                               timeout)
        return await asyncio.open_connection(sock=s)
    except BaseException:
        s.close()
        raise


if __name__ == "__main__":
    why = missing()
    if why:
        raise SystemExit("lossylink: " + why)
    with Classroom() as classroom:
        print(link_figures(*classroom.ping(int(sys.argv[1]) if len(sys.argv) > 1 else 100)))
