#!/usr/bin/env python3
"""The classroom share under attack: the real program on Xvfb, sharing on a free port of the
loopback address, five real followers and the teacher's keys, while another process opens a
thousand idle connections, sends fuzzed requests, trickles a request byte by byte, follows
without ever reading and floods frames. Every key must still reach every real follower within
2 s, the window must still answer, the program must neither end nor grow past a bound, and once
the attack is over the page must load again. Then one device opens 250 feeds and keeps them:
it follows in its few places, the rest told why, and another device still joins; and once the
class's places are taken, the next pupil is told that the class is full.

Each address of the loopback network 127.0.0.0/8 is a device of its own to the server: the
pupils each have one (127.1.x.y), the attack's parts theirs (127.0.0.x, and 127.2.x.y for its
idle connections, spread as a network's worth of devices would be).

Usage: share-hostile.py PROGRAM [SEED]      (SEED replays a failure's fuzzed requests)
The followers, the teacher and the attack are lessontest.hostile's, shared with
bench/share-bench.py; `share-hostile.py attack PORT SECONDS SEED` runs the attack alone. Every
connection is to 127.0.0.1; every loop is bounded in count and time.
"""
import asyncio
import json
import os
import random
import resource
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from lessontest.hostile import (  # noqa: E402
    ATTACKER, CLASS, PER_ADDRESS, Follower, Teacher, attack, followers, free_port, get, open_fds,
    pupil_address, sanitized, start_attack, step, wait_listening)


class Failure(Exception):
    pass


async def _first_message(follower, timeout=10):
    """Opens the follower's feed and waits for its first message or its end."""
    try:
        await follower.connect(timeout)
    except (OSError, RuntimeError, asyncio.TimeoutError, asyncio.IncompleteReadError):
        follower.closed = True
        return
    deadline = time.monotonic() + timeout
    while not follower.messages and not follower.closed and time.monotonic() < deadline:
        await asyncio.sleep(0.02)


class Held:
    pass


async def one_device(port, count=250):
    """count feeds from one address, opened as a browser's console would and kept: the device
    follows in its few places at most, the rest are told why or closed, and meanwhile pupils of
    other devices join. Returns what it holds."""
    held = Held()
    held.all = []
    for start in range(0, count, 25):
        batch = [Follower(port, ATTACKER) for _ in range(min(25, count - start))]
        await asyncio.gather(*(_first_message(f) for f in batch))
        held.all += batch
    kinds = [f.messages[0][1].get("type") if f.messages else None for f in held.all]
    held.followed = [f for f, kind in zip(held.all, kinds) if kind == "lesson" and not f.closed]
    told = [f for f, kind in zip(held.all, kinds) if kind == "full"]
    whys = {f.messages[0][1].get("why") for f in told}
    if len(held.followed) > PER_ADDRESS:
        raise Failure("one device follows in %d places (its share is %d)" % (
            len(held.followed), PER_ADDRESS))
    if not told or whys != {"device"}:
        raise Failure("of %d feeds from one device, %d were told they are over its share (why: %s)"
                      % (count, len(told), sorted(map(str, whys))))
    # The class is not full to anyone else: another device's pupils join.
    held.others = await followers(port, 2, "127.0.0.7") + await followers(port, 1)
    if any(len(f.messages) < 2 or f.messages[0][1].get("type") != "lesson" for f in held.others):
        raise Failure("with one device holding %d feeds, a pupil of another device cannot join"
                      % count)
    print("PASS: one device opened %d feeds: %d follow, %d were told \"device\", %d closed "
          "otherwise; pupils of two other devices joined" % (
              count, len(held.followed), len(told), count - len(held.followed) - len(told)),
          flush=True)
    return held


async def fill_class(port, present):
    """Takes the class's remaining places, a device's share at a time, then one more pupil: it is
    told the class is full, and no one before it was."""
    crowd = []
    while len(crowd) < CLASS - present:
        crowd += await followers(port, min(PER_ADDRESS, CLASS - present - len(crowd)),
                                 pupil_address())
    refused = [f for f in crowd if not f.messages or f.messages[0][1].get("type") != "lesson"]
    if refused:
        raise Failure("%d of %d pupils refused before the class's %d places were taken: %s" % (
            len(refused), len(crowd), CLASS, refused[0].messages[:1]))
    late = Follower(port)
    await _first_message(late)
    crowd.append(late)
    first = late.messages[0][1] if late.messages else {}
    if first.get("type") != "full" or first.get("why") != "class":
        raise Failure("the pupil after the class's %d places were taken got %r" % (CLASS, first))
    deadline = time.monotonic() + 5
    while not late.closed and time.monotonic() < deadline:
        await asyncio.sleep(0.05)
    if not late.closed:
        raise Failure("the pupil told the class is full was not closed")
    print("PASS: %d more pupils took the class's last places; the next was told "
          "{\"type\": \"full\", \"why\": \"class\"} and closed" % (len(crowd) - 1), flush=True)
    return crowd


async def hostile(program, seed):
    port = free_port()
    teacher = Teacher(program, port)
    attacker = None
    pupils = []
    crowd = []
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    try:
        if not await wait_listening(port):
            raise Failure("the program does not share on port %d: %s" % (port, teacher.log_text()))
        pupils = await followers(port, 5)
        if any(len(p.messages) < 2 for p in pupils):
            raise Failure("a follower did not get the lesson and the run")
        rss_before = teacher.rss()
        attacker = start_attack(port, 25, seed)
        await asyncio.sleep(3)  # the attack under way: its idle connections fill the bound
        worst = 0.0
        keys = 0

        async def press(*k, answer=None, what=""):
            nonlocal worst, keys
            delays = await step(teacher, pupils, k, bound=2.0, answer=answer)
            keys += 1
            if None in delays:
                raise Failure("%s: %d of 5 followers got nothing within 2 s" % (
                    what or " ".join(k), delays.count(None)))
            worst = max(worst, max(delays))
            state = pupils[0].latest()
            print("  %-10s line %2s running %-5s asking %-5s slowest %4.0f ms" % (
                what or " ".join(k), state.get("line"), state.get("running"), state.get("asking"),
                max(delays) * 1000), flush=True)
            if teacher.app.poll() is not None:
                raise Failure("the program ended (%s): %s" % (teacher.app.returncode, teacher.log_text()))
            await asyncio.sleep(0.15)

        await press("F7")
        for _ in range(10):
            await press("F8")
            if pupils[0].latest().get("asking"):
                break
        else:
            raise Failure("the prompt for N never opened")
        await press(answer="42", what="42 Return")
        for k in ("F8", "F8", "F8", "Prior", "Prior", "F8"):
            await press(k)
        for _ in range(30):
            await press("F8")
            if not pupils[0].latest().get("running"):
                break
        else:
            raise Failure("the run did not end")
        await press("F7")
        await press("ctrl+F2")
        shown = [json.dumps(p.latest(), sort_keys=True) for p in pupils]
        if len(set(shown)) != 1:
            raise Failure("the followers show different states")
        rss_attack = teacher.rss()
        print("PASS: %d keys reached all 5 followers during the attack, the slowest in %.0f ms" % (
            keys, worst * 1000), flush=True)

        # The attack still holds every connection it can: a pupil who comes now gets the page and
        # the lesson all the same, the oldest waiting connection making room.
        loaded = 0
        for _ in range(10):
            try:
                status, length = await get(port, "/")
                loaded += " 200 " in status and length >= 100
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                pass
        newcomer = None
        tries = 0
        for tries in range(1, 6):
            if newcomer:
                newcomer.close()  # a try that did not join is given up, as a browser gives up
            newcomer = Follower(port)
            try:
                await newcomer.connect()
            except (OSError, RuntimeError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                continue
            deadline = time.monotonic() + 10
            while (len(newcomer.messages) < 2 and not newcomer.closed
                   and time.monotonic() < deadline):
                await asyncio.sleep(0.02)
            if len(newcomer.messages) >= 2:
                break
        if attacker.poll() is not None:
            raise Failure("the attack ended before a pupil tried to join during it")
        if loaded < 8 or not newcomer or len(newcomer.messages) < 2:
            raise Failure("during the attack the page loaded %d of 10 times, and a newcomer %s" % (
                loaded, "joined" if newcomer and len(newcomer.messages) >= 2 else "did not join"))
        newcomer.close()
        print("PASS: during the attack the page loaded %d of 10 times and a newcomer joined "
              "(try %d)" % (loaded, tries), flush=True)

        # Waited for without holding up the followers: a follower that does not answer the
        # server's pings for a few seconds is let go, as a pupil whose link has gone.
        await asyncio.get_running_loop().run_in_executor(None, attacker.wait, 60)
        # Once the attack is over, its connections go (the deadline for a request is 10 s).
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and open_fds(teacher.app.pid) > 80:
            await asyncio.sleep(0.2)
        fds = open_fds(teacher.app.pid)
        if fds > 80:
            raise Failure("%d descriptors still open 20 s after the attack" % fds)
        # More times than the server takes connections at once: a connection it forgot to count
        # out would show.
        for attempt in range(500):
            try:
                status, length = await get(port, "/")
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError) as error:
                status, length = repr(error), 0
            if " 200 " not in status or length < 100:
                raise Failure("after the attack, load %d of the page: %r (%d bytes)" % (
                    attempt + 1, status, length))
        late = await followers(port, 1)
        if len(late[0].messages) < 2 or late[0].latest() != pupils[0].latest():
            raise Failure("a pupil joining after the attack does not see the lesson")
        late[0].close()
        if any(p.closed for p in pupils):
            raise Failure("a real follower was dropped: %s" % "; ".join(
                "closed %.1f s ago, last told alive %s s ago, close frame %r" % (
                    time.monotonic() - p.closed_at, p.alive and round(time.monotonic() - p.alive, 1),
                    p.close_frame) for p in pupils if p.closed))
        rss_after = teacher.rss()
        growth = (max(rss_attack, rss_after) - rss_before) / 1024
        print("PASS: after the attack %d descriptors, the page loads 500 times (%d bytes), a new pupil "
              "joins; VmRSS %.1f MB before, %.1f during, %.1f after" % (
                  fds, length, rss_before / 1024, rss_attack / 1024, rss_after / 1024), flush=True)
        # Under AddressSanitizer its allocator and shadow memory keep more of what was freed.
        bound = 96 if sanitized(program) else 32
        if growth > bound:
            raise Failure("the program grew by %.1f MB (bound %d MB)" % (growth, bound))
        print("PASS: memory grew by %.1f MB (bound %d MB)" % (growth, bound), flush=True)

        held = await one_device(port)
        crowd = await fill_class(port, len(pupils) + len(held.followed) + len(held.others))
        crowd += held.all
    finally:
        for p in pupils + crowd:
            p.close()
        if attacker and attacker.poll() is None:
            attacker.kill()
            attacker.wait()
        alive = teacher.app.poll() is None
        teacher.stop()
        if not alive and teacher.app.returncode not in (0, -signal.SIGTERM):
            raise Failure("the program ended with %s" % teacher.app.returncode)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "attack":
        asyncio.run(attack(int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])))
        return 0
    program = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.SystemRandom().randrange(1 << 31)
    print("seed %d (share-hostile.py PROGRAM %d replays the fuzzed requests)" % (seed, seed),
          flush=True)
    try:
        asyncio.run(hostile(program, seed))
    except (Failure, RuntimeError) as failure:
        print("FAIL:", failure, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
