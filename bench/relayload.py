#!/usr/bin/env python3
"""The relay benchmark's load: pupils' pages as MQTT-over-WebSocket subscribers, and a stand-in
for the teacher's program that publishes a run's captured messages over plain MQTT. Each is a
process of its own, driven by bench/relay-bench.py through its standard input and output.

  relayload.py followers HOST PORT COUNT BASE OUT
      COUNT pages on ws://HOST:PORT/, each subscribed by full names to BASE's lesson, run (dropped once it came, as the page does), state
      and presence at QoS 1, as the follower page is; prints "ready N" once all have their
      subscriptions granted, stops at a line on standard input, writes each page's state
      arrival times and ids to OUT and prints its own CPU time and counts as JSON.
  relayload.py publisher HOST PORT CAPTURE RATE SECONDS OUT   (RELAY_USER, RELAY_PASSWORD)
      publishes CAPTURE's messages (JSON lines of [topic, payload]) to the MQTT listener: lesson,
      run, presence once, then at RATE states a second for SECONDS a run before each state,
      replaying the run from its start when it ends; writes each state's publish time and id.
"""

import array
import asyncio
import json
import os
import re
import resource
import socket
import struct
import sys
import time

STATE_ID = re.compile(rb'"run":(\d+),"step":(\d+)')


def varint(n):
    out = bytearray()
    while True:
        byte, n = n & 0x7F, n >> 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def mqtt_string(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack("!H", len(data)) + data


def connect_packet(client_id, keepalive=60, user=None, password=None):
    flags = 0x02 | (0xC0 if user else 0)
    body = mqtt_string("MQTT") + bytes([4, flags]) + struct.pack("!H", keepalive) + \
        mqtt_string(client_id) + (mqtt_string(user) + mqtt_string(password) if user else b"")
    return b"\x10" + varint(len(body)) + body


def subscribe_packet(packet_id, topics):
    body = struct.pack("!H", packet_id) + b"".join(mqtt_string(t) + b"\x01" for t in topics)
    return b"\x82" + varint(len(body)) + body


def unsubscribe_packet(packet_id, topic):
    body = struct.pack("!H", packet_id) + mqtt_string(topic)
    return b"\xa2" + varint(len(body)) + body


def publish_packet(topic, payload, packet_id, retain):
    body = mqtt_string(topic) + struct.pack("!H", packet_id) + payload
    return bytes([0x32 | (1 if retain else 0)]) + varint(len(body)) + body


def state_id(payload):
    found = STATE_ID.search(payload)
    return int(found.group(1)) * 1000000 + int(found.group(2)) if found else -1


def ws_frame(data):
    """A client's binary frame, masked with a mask of zeros (the bytes stay as they are)."""
    n = len(data)
    if n < 126:
        head = bytes([0x82, 0x80 | n])
    elif n < 65536:
        head = bytes([0x82, 0x80 | 126]) + struct.pack("!H", n)
    else:
        head = bytes([0x82, 0x80 | 127]) + struct.pack("!Q", n)
    return head + b"\0\0\0\0" + data


class Page(asyncio.Protocol):
    """One pupil's page: its WebSocket, its MQTT session, the states' arrival times."""

    def __init__(self, crowd, number):
        self.crowd, self.number = crowd, number
        self.upgraded = False
        self.ws = bytearray()
        self.mqtt = bytearray()
        self.times = array.array("q")
        self.ids = array.array("q")
        self.runs = 0
        self.bytes = 0
        self.subscribed = False

    def connection_made(self, transport):
        self.transport = transport
        host = self.crowd.host
        transport.write(("GET / HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                         "Sec-WebSocket-Protocol: mqtt\r\n\r\n" % host).encode())

    def connection_lost(self, exc):
        self.crowd.lost += 1

    def data_received(self, data):
        now = time.monotonic_ns()
        self.bytes += len(data)
        ws = self.ws
        ws += data
        if not self.upgraded:
            end = ws.find(b"\r\n\r\n")
            if end < 0:
                return
            if not ws.startswith(b"HTTP/1.1 101"):
                self.crowd.refused += 1
                self.transport.close()
                return
            del ws[:end + 4]
            self.upgraded = True
            self.transport.write(ws_frame(connect_packet("page-%d-%d" % (os.getpid(),
                                                                         self.number))))
            base = self.crowd.base
            self.transport.write(ws_frame(subscribe_packet(
                1, [base + t for t in ("lesson", "run", "state", "presence")])))
        # Server frames: unmasked; their payloads are one stream of MQTT packets.
        at = 0
        while len(ws) - at >= 2:
            n = ws[at + 1] & 0x7F
            head = 2
            if n == 126:
                if len(ws) - at < 4:
                    break
                n = struct.unpack_from("!H", ws, at + 2)[0]
                head = 4
            elif n == 127:
                if len(ws) - at < 10:
                    break
                n = struct.unpack_from("!Q", ws, at + 2)[0]
                head = 10
            if len(ws) - at < head + n:
                break
            opcode = ws[at] & 0x0F
            if opcode == 2 or opcode == 0:
                self.mqtt += ws[at + head:at + head + n]
            elif opcode == 9:
                self.transport.write(bytes([0x8A, 0x80 | n]) + b"\0\0\0\0" + ws[at + head:at + head + n])
            elif opcode == 8:
                self.transport.close()
            at += head + n
        del ws[:at]
        self.packets(now)

    def packets(self, now):
        m = self.mqtt
        at = 0
        while len(m) - at >= 2:
            length, shift, i = 0, 0, at + 1
            while True:
                if i >= len(m):
                    del m[:at]
                    return
                byte = m[i]
                length |= (byte & 0x7F) << shift
                shift += 7
                i += 1
                if not byte & 0x80:
                    break
            if len(m) - i < length:
                break
            kind = m[at] >> 4
            if kind == 3:  # PUBLISH
                qos = (m[at] >> 1) & 3
                topic_length = struct.unpack_from("!H", m, i)[0]
                topic = bytes(m[i + 2:i + 2 + topic_length])
                start = i + 2 + topic_length
                if qos:
                    packet_id = m[start:start + 2]
                    start += 2
                    self.transport.write(ws_frame(b"\x40\x02" + packet_id))
                if topic.endswith(b"/state"):
                    self.times.append(now)
                    self.ids.append(state_id(bytes(m[start:min(i + length, start + 64)])))
                elif topic.endswith(b"/run"):
                    # As the page does: the run the broker keeps, taken once.
                    if not self.runs:
                        self.transport.write(ws_frame(unsubscribe_packet(2, self.crowd.base + "run")))
                    self.runs += 1
            elif kind == 9 and not self.subscribed:  # SUBACK
                self.subscribed = True
                if 0x80 in m[i + 2:i + length]:
                    self.crowd.refused += 1
                else:
                    self.crowd.granted()
            at = i + length
        del m[:at]


class Crowd:
    def __init__(self, host, port, count, base):
        self.host, self.port, self.count, self.base = host, port, count, base
        self.pages = []
        self.ready = 0
        self.lost = 0
        self.refused = 0
        self.all_ready = asyncio.Event()

    def granted(self):
        self.ready += 1
        if self.ready == self.count:
            self.all_ready.set()

    async def open(self):
        loop = asyncio.get_running_loop()
        for number in range(self.count):
            while True:
                try:
                    _, page = await loop.create_connection(
                        lambda: Page(self, number), self.host, self.port)
                    break
                except OSError:
                    await asyncio.sleep(0.05)
            self.pages.append(page)
            if number % 50 == 49:
                await asyncio.sleep(0.01)  # the broker's accept queue is not a flood test here


async def followers(host, port, count, base, out):
    crowd = Crowd(host, int(port), int(count), base)
    await crowd.open()
    try:
        await asyncio.wait_for(crowd.all_ready.wait(), 120)
    except asyncio.TimeoutError:
        pass
    print("ready %d refused %d" % (crowd.ready, crowd.refused), flush=True)
    cpu_ready = resource.getrusage(resource.RUSAGE_SELF)
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    loop.add_reader(sys.stdin.fileno(), stop.set)
    await stop.wait()
    usage = resource.getrusage(resource.RUSAGE_SELF)
    with open(out, "wb") as file:
        for page in crowd.pages:
            file.write(struct.pack("!I", len(page.times)))
            file.write(page.times.tobytes())
            file.write(page.ids.tobytes())
    print(json.dumps({
        "cpu_s": usage.ru_utime + usage.ru_stime - cpu_ready.ru_utime - cpu_ready.ru_stime,
        "pages": len(crowd.pages), "ready": crowd.ready, "lost": crowd.lost,
        "refused": crowd.refused, "runs": sum(p.runs for p in crowd.pages),
        "bytes": sum(p.bytes for p in crowd.pages)}), flush=True)
    for page in crowd.pages:
        page.transport.abort()


def publisher(host, port, capture, rate, seconds, out):
    messages = [json.loads(line) for line in open(capture)]
    first = {}
    for topic, payload in messages:
        first.setdefault(topic.rsplit("/", 1)[1], (topic, payload))
    pairs = [(messages[i - 1], messages[i]) for i in range(1, len(messages))
             if messages[i][0].endswith("/state") and messages[i - 1][0].endswith("/run")]
    sock = socket.create_connection((host, int(port)))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.sendall(connect_packet("stand-in-teacher", keepalive=0, user=os.environ.get("RELAY_USER"),
                                password=os.environ.get("RELAY_PASSWORD")))
    if sock.recv(4) != b"\x20\x02\x00\x00":
        sys.exit("relayload.py: the broker refused the stand-in's connection")
    sock.setblocking(False)
    packet_id = 0

    def send(topic, payload, retain):
        nonlocal packet_id
        packet_id = packet_id % 65535 + 1
        sock.setblocking(True)
        sock.sendall(publish_packet(topic, payload.encode(), packet_id, retain))
        sock.setblocking(False)
        try:
            while sock.recv(65536):  # the broker's acknowledgements, not waited for
                pass
        except BlockingIOError:
            pass

    for kind in ("lesson", "run", "presence"):
        send(*first[kind], True)
    sys.stdout.write("published\n")
    sys.stdout.flush()
    sys.stdin.readline()  # the bench says when
    times, ids = array.array("q"), array.array("q")
    interval = 1e9 / float(rate)
    start = time.monotonic_ns()
    count = int(float(rate) * float(seconds))
    for i in range(count):
        due = start + int(i * interval)
        while True:
            ahead = due - time.monotonic_ns()
            if ahead <= 0:
                break
            time.sleep(min(ahead / 1e9, 0.01) if ahead > 2e6 else 0)
        run, state = pairs[i % len(pairs)]
        send(run[0], run[1], True)
        times.append(time.monotonic_ns())
        send(state[0], state[1], False)
        ids.append(state_id(state[1].encode()[:64]))
    time.sleep(0.5)
    with open(out, "wb") as file:
        file.write(struct.pack("!I", len(times)))
        file.write(times.tobytes())
        file.write(ids.tobytes())
    usage = resource.getrusage(resource.RUSAGE_SELF)
    print(json.dumps({"states": len(times), "late_ms": max(
        (t - (start + int(i * interval))) / 1e6 for i, t in enumerate(times)),
        "cpu_s": usage.ru_utime + usage.ru_stime}), flush=True)


def main():
    if sys.argv[1] == "followers":
        asyncio.run(followers(*sys.argv[2:7]))
    else:
        publisher(*sys.argv[2:8])


if __name__ == "__main__":
    main()
