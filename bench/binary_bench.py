#!/usr/bin/env python3
"""The real binary measured from outside, beside a C program that does only a turn's I/O.

For each kind of line (--socket on a socketpair, --stdio on a pty made as a host makes it, a
serial line on a pty with the sysop's terminal on another) the release binary is started, brought
to the orders prompt and played: sonar turns ("1" CR, then "0" CR for the map, each answer one
write), status turns ("5" CR, then "Y" CR) and a megabyte typed without a line end. The CPU comes
from /proc/PID/schedstat, the read and write calls from /proc/PID/io (which counts read and write,
not a socket's recv and send), every system call from strace in a second pass of the same turns
(so that the tracing costs none of the timed CPU; each write told by its descriptor, the sysop's
terminal's from the caller's). Beside each, bench/two_writes.c reads the same answers and writes
the bytes the door sent for each step in one write (and the sysop's bytes in one more), a turn of
the door and a turn of it in turn, so that both meet the same load (--sequential: all the door's
turns first). Last, the echo of single keys, key for key with a C echo (which, with a sysop's
terminal, writes after each echo the bytes the door drew there for that key), and the door's
memory.

    cmake --preset release && cmake --build --preset release
    python3 bench/binary_bench.py [--binary build/release/zeltar] [--turns 200] [--sequential]
        [--cpu N]

--cpu N runs the door and the C programs on processor N and the benchmark itself on the others:
the two sides of each ratio then meet the same processor, and the ratios move less from run to
run.
"""
import argparse
import fcntl
import os
import pty
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

ORDERS = b"(? FOR HELP)? "
MORE = b"- More - "
TURNS = {
    "sonar": [(b"1\r", b"Info? "), (b"0\r", ORDERS)],
    "status": [(b"5\r", b"(N/[Y])? "), (b"Y\r", ORDERS)],
}


# --cpu: the door and every C program run on this one processor, the benchmark's own threads on
# the others, so that the two sides of a ratio meet the same processor in the same state.
PIN_CPU = None


def pin(pid):
    if PIN_CPU is not None:
        os.sched_setaffinity(pid, {PIN_CPU})


def proc_io(pid):
    values = {}
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            key, value = line.split(":")
            values[key] = int(value)
    return values


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def memory(pid):
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    rollup = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            m = re.match(r"(\w+):\s+(\d+) kB", line)
            if m:
                rollup[m.group(1)] = int(m.group(2))
    return {
        "peak": int(status["VmHWM"].split()[0]),
        "rss": rollup.get("Rss", 0),
        "private": rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0),
        "pss": rollup.get("Pss", 0),
    }


class Side:
    """One end of a line: reads what the other side sends, writes answers in one write each."""

    def __init__(self, fd):
        self.fd = fd
        self.buffer = b""
        self.total = 0

    def write(self, data):
        while data:
            n = os.write(self.fd, data)
            data = data[n:]

    def _read(self):
        import select
        if not select.select([self.fd], [], [], 30)[0]:
            raise TimeoutError(self.buffer[-300:])
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            raise EOFError(self.buffer[-200:])
        self.total += len(chunk)
        self.buffer += chunk

    def until(self, marker):
        while marker not in self.buffer:
            self._read()
            if len(self.buffer) > 1 << 22:
                self.buffer = self.buffer[-4096:]
        at = self.buffer.index(marker) + len(marker)
        got, self.buffer = self.buffer[:at], self.buffer[at:]
        return got

    def until_any(self, markers):
        """Reads until one of the markers; returns it."""
        while True:
            found = [(self.buffer.index(m), m) for m in markers if m in self.buffer]
            if found:
                at, marker = min(found)
                self.before = self.buffer[:at]  # what came ahead of it
                self.buffer = self.buffer[at + len(marker):]
                return marker
            self._read()

    def count(self, n):
        while len(self.buffer) < n:
            self._read()
        got, self.buffer = self.buffer[:n], self.buffer[n:]
        return got


def waiting(pid):
    """True while the process sleeps in poll, as the door does when it waits for input."""
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return "poll" in f.read()
    except OSError:
        return False


def settled(pid, drain, since):
    """What the sysop's terminal got since a size of the drain, once the program waits: its frame
    goes out before it waits, and the drain has it all once it stops growing."""
    if drain is None:
        return b""
    deadline = time.time() + 5
    last = -1
    while time.time() < deadline:
        now = drain.size()
        if now == last and waiting(pid):
            break
        last = now
        time.sleep(0.01)
    return drain.since(since)


class Drain(threading.Thread):
    """Reads the sysop's terminal all the time, as a terminal would."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.data = bytearray()
        self.lock = threading.Lock()
        self.start()

    def run(self):
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data += chunk
                if len(self.data) > 1 << 22:
                    del self.data[: len(self.data) - (1 << 20)]

    def size(self):
        with self.lock:
            return len(self.data)

    def since(self, n):
        with self.lock:
            return bytes(self.data[n:])


def raw_pty(rows=25, cols=80):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    return master, slave


def controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Line:
    """A kind of line, and how to start the door or the baseline on it."""

    def __init__(self, kind, work):
        self.kind = kind
        self.work = work
        self.drain = None
        self.sysop_path = None
        self.closers = []

    def start_door(self, binary):
        w = self.work
        if self.kind == "socket":
            with open(f"{w}/DOOR32.SYS", "w") as f:
                f.write("\n".join(["2", "5", "38400", "BENCH BBS", "1", "Real Name", "Tester",
                                   "20", "45", "1", "1"]) + "\n")
            door, caller = socket.socketpair()
            p = subprocess.Popen([binary, "-D", f"{w}/DOOR32.SYS", "-N", "1", "--monitor-dir",
                                  f"{w}/mon"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 pass_fds=(5,), preexec_fn=lambda: os.dup2(door.fileno(), 5))
            door.close()
            self.closers.append(caller)
            return p, Side(caller.fileno())
        if self.kind == "stdio":
            with open(f"{w}/DOOR32.SYS", "w") as f:
                f.write("\r\n".join(["0", "0", "38400", "BENCH BBS", "1", "Real Name", "Tester",
                                     "20", "45", "1", "1"]) + "\r\n")
            master, slave = raw_pty()  # cooked, as hosts hand it over
            p = subprocess.Popen([binary, "-D", f"{w}/DOOR32.SYS", "-N", "1", "--stdio",
                                  "--monitor-dir", f"{w}/mon"], stdin=slave, stdout=slave,
                                 stderr=slave, start_new_session=True,
                                 preexec_fn=controlling_terminal)
            os.close(slave)
            self.closers.append(master)
            return p, Side(master)
        # A pty standing in for the serial port, and the sysop's terminal on another.
        line_master, line_slave = raw_pty()
        slave_path = os.ttyname(line_slave)
        sysop_master, sysop_slave = raw_pty()
        self.sysop_path = os.ttyname(sysop_slave)
        lines = {1: "BENCH CALLER", 2: "3", 5: "60", 6: "COLOR", 29: slave_path}
        with open(f"{w}/CALLINFO.BBS", "w") as f:
            f.write("".join(lines.get(i, "") + "\r\n" for i in range(1, 31)))
        with open(f"{w}/zeltar.cfg", "w") as f:
            f.write(f"BENCH BBS\r\nJane\r\nDoe\r\n{w}/CALLINFO.BBS\r\nNONE\r\n")
        p = subprocess.Popen([binary, f"{w}/zeltar.cfg"], stdin=sysop_slave,
                             stdout=sysop_slave, stderr=sysop_slave, start_new_session=True,
                             preexec_fn=controlling_terminal)
        os.close(sysop_slave)
        self.drain = Drain(sysop_master)
        self.keep = [line_slave]  # the line stays open between programs
        self.closers += [line_master, sysop_master]
        return p, Side(line_master)

    def start_baseline(self, program, steps, answer_bytes, echo=False, frames=()):
        """The C program on a fresh line of the same kind; steps: [(caller, sysop) bytes]; for
        the echo, the sysop's frames, one written after each echo in turn."""
        w = self.work
        files = []
        if echo:
            files = ["echo"]
            for i, frame in enumerate(frames if self.kind == "serial" else ()):
                path = f"{w}/frame{i}"
                with open(path, "wb") as f:
                    f.write(frame)
                files.append(path)
        for i, (caller, sysop) in enumerate(steps):
            for name, data in (("caller", caller), ("sysop", sysop)):
                path = f"{w}/step{i}.{name}"
                with open(path, "wb") as f:
                    f.write(data)
                files.append(path)
        if self.kind == "socket":
            mine, theirs = socket.socketpair()
            p = subprocess.Popen([program, "5", "5", "-1", str(answer_bytes)] + files,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 pass_fds=(5,), preexec_fn=lambda: os.dup2(theirs.fileno(), 5))
            theirs.close()
            self.closers.append(mine)
            return p, Side(mine.fileno())
        if self.kind == "stdio":
            master, slave = raw_pty()
            p = subprocess.Popen([program, "0", "1", "-1", str(answer_bytes)] + files,
                                 stdin=slave, stdout=slave, start_new_session=True,
                                 preexec_fn=controlling_terminal)
            os.close(slave)
            self.closers.append(master)
            return p, Side(master)
        line_master, line_slave = raw_pty()
        sysop_master, sysop_slave = raw_pty()
        self.sysop_path = os.ttyname(sysop_slave)
        path = os.ttyname(line_slave)
        p = subprocess.Popen([program, path, path, "1", str(answer_bytes)] + files,
                             stdin=subprocess.DEVNULL, stdout=sysop_slave)
        os.close(sysop_slave)
        self.drain = Drain(sysop_master)
        self.keep = [line_slave]
        self.closers += [line_master, sysop_master]
        return p, Side(line_master)

    def close(self):
        for c in self.closers:
            try:
                c.close() if hasattr(c, "close") else os.close(c)
            except OSError:
                pass
        for fd in getattr(self, "keep", []):
            try:
                os.close(fd)
            except OSError:
                pass
        self.closers = []


class Strace:
    """Every system call of a process while it lives, each write told by its descriptor."""

    def __init__(self, pid, path, sysop_path=None):
        self.pid = pid
        self.path = path
        # The descriptors that lead to the sysop's terminal, so that its writes can be told
        # from the caller's.
        self.sysop_fds = set()
        if sysop_path:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == sysop_path:
                        self.sysop_fds.add(int(fd))
                except OSError:
                    pass
        self.proc = subprocess.Popen(["strace", "-qq", "-s", "0", "-p", str(pid), "-o", path],
                                     stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            with open(f"/proc/{pid}/status") as f:
                if re.search(r"TracerPid:\s+[1-9]", f.read()):
                    break
            time.sleep(0.01)
        time.sleep(0.2)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait()
        calls = {}
        sysop_writes = 0
        with open(self.path) as f:
            for line in f:
                m = re.match(r"(\w+)\((\d*)", line)
                if not m or "resumed>" in line:
                    continue
                name = m.group(1)
                failed = re.search(r"= -1 E", line) is not None
                count, errors = calls.get(name, (0, 0))
                calls[name] = (count + 1, errors + failed)
                if name in WRITES and m.group(2) and int(m.group(2)) in self.sysop_fds:
                    sysop_writes += 1
        return calls, sysop_writes


# A caller answers a moment after the question has come, so that the program has gone to sleep
# for the answer, as it does with a person (strace would otherwise slow it down so much that
# each answer is there before it looks).
THINK = 0.002


ANOTHER = b"WANT ANOTHER GAME "


def play(side, turn, n):
    """n turns; a game that ends meanwhile (the enemy moves every turn) is followed by another."""
    for _ in range(n):
        for answer, prompt in TURNS[turn]:
            time.sleep(THINK)
            side.write(answer)
            if side.until_any([prompt, ANOTHER]) == ANOTHER:
                side.until(b"? ")
                side.write(b"Y\r")
                side.until(ORDERS)
                break


def play_baseline(side, steps, n):
    for _ in range(n):
        for answer, caller in steps:
            time.sleep(THINK)
            side.write(answer)
            side.count(len(caller))


def measure_side_by_side(programs, n, sequential=False):
    """programs: (pid, run, strace_path, sysop_path) each. The CPU pass runs them turn by turn in
    turn, so that both meet the same load on a busy machine (or, sequential, all the turns of
    one before the next's); then each is traced alone."""
    if sequential:
        before, after = [], []
        for p in programs:
            before.append((proc_io(p[0]), cpu_ns(p[0])))
            p[1](n)
            after.append((proc_io(p[0]), cpu_ns(p[0])))
    else:
        before = [(proc_io(p[0]), cpu_ns(p[0])) for p in programs]
        for _ in range(n):
            for p in programs:
                p[1](1)
        after = [(proc_io(p[0]), cpu_ns(p[0])) for p in programs]
    results = []
    for p, (io0, c0), (io1, c1) in zip(programs, before, after):
        tracer = Strace(p[0], p[2], p[3])
        p[1](n)
        calls, sysop_writes = tracer.stop()
        results.append({
            "cpu_us": (c1 - c0) / 1e3 / n,
            "syscr": (io1["syscr"] - io0["syscr"]) / n,
            "syscw": (io1["syscw"] - io0["syscw"]) / n,
            "calls": {k: (v[0] / n, v[1] / n) for k, v in calls.items()},
            "sysop_writes": sysop_writes / n,
        })
    return results


def measure(pid, run, n, strace_path, sysop_path=None):
    io0, c0 = proc_io(pid), cpu_ns(pid)
    run(n)
    io1, c1 = proc_io(pid), cpu_ns(pid)
    tracer = Strace(pid, strace_path, sysop_path)
    run(n)
    calls, sysop_writes = tracer.stop()
    return {
        "cpu_us": (c1 - c0) / 1e3 / n,
        "syscr": (io1["syscr"] - io0["syscr"]) / n,
        "syscw": (io1["syscw"] - io0["syscw"]) / n,
        "calls": {k: (v[0] / n, v[1] / n) for k, v in calls.items()},
        "sysop_writes": sysop_writes / n,
    }


WRITES = ("write", "writev", "sendto", "sendmsg")
READS = ("read", "readv", "recvfrom", "recvmsg")


def describe(m):
    total = sum(v[0] for v in m["calls"].values())
    writes = sum(m["calls"].get(k, (0, 0))[0] for k in WRITES)
    reads = sum(m["calls"].get(k, (0, 0))[0] for k in READS)
    detail = ", ".join(f"{k} {v[0]:.2f}" + (f" ({v[1]:.2f} failed)" if v[1] else "")
                       for k, v in sorted(m["calls"].items(), key=lambda kv: -kv[1][0]))
    return (f"CPU {m['cpu_us']:8.1f} us; /proc io: syscr {m['syscr']:.2f} syscw {m['syscw']:.2f};"
            f" strace: {total:.2f} calls ({writes:.2f} writes"
            + (f", {m['sysop_writes']:.2f} of them to the sysop" if m["sysop_writes"] else "")
            + f", {reads:.2f} reads): {detail}"), \
        total, writes


def discard_pending(side):
    """Drops what the other side sent before: it is no echo."""
    import select
    while select.select([side.fd], [], [], 0.2)[0]:
        side._read()
    side.buffer = b""


def echo_side_by_side(programs, keys=200):
    """The echo of single keys (and, each 50, as many backspaces, to keep the door's answer
    short), timed for several programs key for key: (side, pid, bytes of a backspace's echo)
    each; gives each one's median and CPU per key (a backspace counts as a key)."""
    for side, _, _ in programs:
        discard_pending(side)
    times = [[] for _ in programs]
    cpu0 = [cpu_ns(pid) for _, pid, _ in programs]
    for i in range(keys):
        key = bytes([ord("a") + i % 26])
        for k, (side, _, _) in enumerate(programs):
            start = time.perf_counter()
            side.write(key)
            side.until(key)
            times[k].append((time.perf_counter() - start) * 1e6)
        if i % 50 == 49:
            for _ in range(50):  # keep the door's answer short
                for side, _, erase_echo in programs:
                    side.write(b"\b")
                    side.count(erase_echo)
    return [(statistics.median(t), (cpu_ns(pid) - c0) / 1e3 / (2 * keys))
            for t, (_, pid, _), c0 in zip(times, programs, cpu0)]


def echo_frames(side, pid, drain, keys=50, erase_echo=3):
    """The bytes the door sends the sysop's terminal for each key of one round of
    echo_side_by_side (50 keys, then 50 erased), for the C echo to write after each of its
    echoes."""
    discard_pending(side)
    frames = []
    for i in range(keys):
        key = bytes([ord("a") + i % 26])
        before = drain.size()
        side.write(key)
        side.until(key)
        frames.append(settled(pid, drain, before))
    for _ in range(keys):
        before = drain.size()
        side.write(b"\b")
        side.count(erase_echo)
        frames.append(settled(pid, drain, before))
    return frames


def bench_kind(kind, args, baseline, results):
    work = tempfile.mkdtemp(prefix=f"zeltar-bench-{kind}-")
    line = Line(kind, work)
    door, side = line.start_door(args.binary)
    pin(door.pid)
    try:
        side.until(MORE)
        side.until(b"? ")
        side.write(b"\r")
        side.until(ORDERS)
        # One turn of each kind recorded, for the baseline to write.
        recorded = {}
        for turn in TURNS:
            steps = []
            for answer, prompt in TURNS[turn]:
                before = line.drain.size() if line.drain else 0
                side.write(answer)
                caller = side.until(prompt)
                sysop = settled(door.pid, line.drain, before)
                steps.append((answer, caller, sysop))
            recorded[turn] = steps
        play(side, "sonar", 20)  # warm
        for turn in TURNS:
            # The C program beside the door, turn for turn.
            steps = [(s[1], s[2]) for s in recorded[turn]]
            answers = [(s[0], s[1]) for s in recorded[turn]]
            c_line = Line(kind, work)
            c, cside = c_line.start_baseline(baseline, steps, 2)
            pin(c.pid)
            try:
                play_baseline(cside, answers, 20)
                m, mc = measure_side_by_side(
                    [(door.pid, lambda n: play(side, turn, n), f"{work}/strace.{turn}",
                      line.sysop_path),
                     (c.pid, lambda n: play_baseline(cside, answers, n),
                      f"{work}/strace.c.{turn}", c_line.sysop_path)], args.turns,
                    args.sequential)
            finally:
                c.kill()
                c.wait()
                c_line.close()
            results[(kind, turn, "door")] = m
            results[(kind, turn, "C")] = mc
            bytes_out = sum(len(s[1]) for s in recorded[turn])
            sysop_out = sum(len(s[2]) for s in recorded[turn])
            text, total, writes = describe(m)
            print(f"{kind:6} {turn:6} door     {text}", flush=True)
            print(f"{kind:6} {turn:6}          ({bytes_out} bytes to the caller"
                  + (f", {sysop_out} to the sysop's terminal" if line.drain else "")
                  + " per turn)", flush=True)
            text, total, writes = describe(mc)
            print(f"{kind:6} {turn:6} C        {text}", flush=True)
        # The megabyte typed at the orders prompt without a line end, then Enter.
        def megabyte(n):
            for _ in range(n):
                data = b"z" * (1 << 20)
                writer = threading.Thread(target=lambda: [side.write(data[i:i + 4096])
                                                          for i in range(0, len(data), 4096)]
                                          + [side.write(b"\r")])
                writer.start()
                # A number it is not: the order taken is 0, a course, unless the engines are
                # under repair.
                answers = {b"COURSE (1-8)? ": b"3\r", b"POWER TO USE? ": b"100\r",
                           ANOTHER: b"Y\r"}
                # The enemy's answer may damage the submarine enough to ask for the help code.
                help_code = b"ENTER CODE? "
                while (prompt := side.until_any(list(answers) + [help_code, ORDERS])) != ORDERS:
                    writer.join()
                    if prompt == help_code:
                        code = re.findall(rb"HERE IS THE CODE: (\w+)", side.before)[-1]
                        side.write(code + b"\r")
                    else:
                        side.write(answers[prompt])
                writer.join()
        m = measure(door.pid, megabyte, 1, f"{work}/strace.mb", line.sysop_path)
        results[(kind, "megabyte", "door")] = m
        text, total, writes = describe(m)
        print(f"{kind:6} megabyte door     {text}", flush=True)
        # Echo of single keys at the orders prompt, key for key with the C echo so that both
        # meet the same load; with a sysop's terminal, first what each key draws there, which
        # the C echo then writes too.
        frames = echo_frames(side, door.pid, line.drain) if line.drain else []
        results[(kind, "echo", "frames")] = frames
        c_line = Line(kind, work)
        c, cside = c_line.start_baseline(baseline, [], 1, echo=True, frames=frames)
        pin(c.pid)
        try:
            echo_side_by_side([(cside, c.pid, 1)], 50)  # warm
            (results[(kind, "echo", "door")], results[(kind, "echo cpu", "door")]), \
                (results[(kind, "echo", "C")], results[(kind, "echo cpu", "C")]) = \
                echo_side_by_side([(side, door.pid, 3), (cside, c.pid, 1)])
        finally:
            c.kill()
            c.wait()
            c_line.close()
        results[(kind, "memory", "door")] = memory(door.pid)
    finally:
        door.kill()
        door.wait()
        line.close()
    shutil.rmtree(work, ignore_errors=True)


def scores_memory(binary):
    """A node's memory with the hall of fame: a socket door with --scores, after a game kept."""
    work = tempfile.mkdtemp(prefix="zeltar-bench-scores-")
    with open(f"{work}/DOOR32.SYS", "w") as f:
        f.write("\n".join(["2", "5", "38400", "BENCH BBS", "1", "Real Name", "Tester", "20", "45",
                           "1", "1"]) + "\n")
    a, b = socket.socketpair()
    p = subprocess.Popen([binary, "-D", f"{work}/DOOR32.SYS", "-N", "1", "--monitor-dir",
                          f"{work}/mon", "--scores", f"{work}/scores.db"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, pass_fds=(5,),
                         preexec_fn=lambda: os.dup2(a.fileno(), 5))
    a.close()
    side = Side(b.fileno())
    try:
        side.until(MORE)
        side.until(b"? ")
        side.write(b"\r")
        side.until(ORDERS)
        play(side, "sonar", 5)
        side.write(b"9\r")  # surrender: the game ends and is kept
        while side.until_any([ANOTHER, MORE]) != ANOTHER:
            side.until(b"? ")
            side.write(b"\r")
        side.write(b"Y\r")
        side.until(ORDERS)
        return memory(p.pid)
    finally:
        p.kill()
        p.wait()
        b.close()
        shutil.rmtree(work, ignore_errors=True)


def line_has_sysop(kind):
    return kind == "serial"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "release", "zeltar"))
    parser.add_argument("--turns", type=int, default=200)
    parser.add_argument("--kinds", default="socket,stdio,serial")
    parser.add_argument("--sequential", action="store_true",
                        help="time all the door's turns, then all the C program's")
    parser.add_argument("--cpu", type=int, help="run the door and the C programs on this processor")
    args = parser.parse_args()
    if args.cpu is not None:
        global PIN_CPU
        PIN_CPU = args.cpu
        os.sched_setaffinity(0, set(range(os.cpu_count())) - {args.cpu})
    if shutil.which("strace") is None:
        sys.exit("strace is needed")
    baseline = os.path.join(tempfile.mkdtemp(prefix="zeltar-two-writes-"), "two_writes")
    subprocess.check_call(["cc", "-O2", "-o", baseline, os.path.join(here, "two_writes.c")])
    results = {}
    kinds = args.kinds.split(",")
    print(f"{args.turns} turns of each kind; per turn unless said otherwise"
          + (f"; the door and the C programs on processor {args.cpu}" if args.cpu is not None
             else ""), flush=True)
    for kind in kinds:
        bench_kind(kind, args, baseline, results)

    def met(ok):
        return "met" if ok else "MISSED"

    print("\nTargets:")
    for kind in kinds:
        door, c = results[(kind, "sonar", "door")], results[(kind, "sonar", "C")]
        ratio = door["cpu_us"] / c["cpu_us"]
        _, total, writes = describe(door)
        print(f"  {kind}: CPU per sonar turn {door['cpu_us']:.1f} us, {ratio:.2f} times the C"
              f" program's {c['cpu_us']:.1f} us (at most 3): {met(ratio <= 3)}")
        extra = 2 if kind == "serial" else 0  # one write more per step for the sysop
        print(f"  {kind}: {writes:.2f} writes and {total:.2f} system calls in all per sonar turn"
              f" (at most {4 + extra} and {16 + extra}): {met(writes <= 4 + extra and total <= 16 + extra)}")
        mb = results[(kind, "megabyte", "door")]
        reads = sum(mb["calls"].get(k, (0, 0))[0] - mb["calls"].get(k, (0, 0))[1] for k in READS)
        # The caller's writes against the reads; the sysop's terminal gets one more per step,
        # and a step ends at each wait.
        sysop = mb["sysop_writes"]
        mb_writes = sum(mb["calls"].get(k, (0, 0))[0] for k in WRITES) - sysop
        waits = mb["calls"].get("poll", (0, 0))[0]
        print(f"  {kind}: the megabyte line {mb['cpu_us'] / 1e6:.3f} s CPU (at most 0.3),"
              f" {mb_writes:.0f} writes to the caller for {reads:.0f} reads that brought bytes"
              + (f", {sysop:.0f} to the sysop's terminal in {waits:.0f} waits" if line_has_sysop(kind) else "")
              + f": {met(mb['cpu_us'] <= 3e5 and mb_writes <= reads + 4 and sysop <= waits + 2)}")
        e_door, e_c = results[(kind, "echo", "door")], results[(kind, "echo", "C")]
        frames = results[(kind, "echo", "frames")]
        sysop = (f", both writing {sum(map(len, frames)) / len(frames):.1f} bytes per key to the"
                 f" sysop's terminal" if frames else "")
        print(f"  {kind}: echo median {e_door:.0f} us, {e_door / e_c:.2f} times a C echo's"
              f" {e_c:.0f} us{sysop} (at most 1.1): {met(e_door <= 1.1 * e_c)};"
              f" CPU per key {results[(kind, 'echo cpu', 'door')]:.1f} us,"
              f" the C echo's {results[(kind, 'echo cpu', 'C')]:.1f} us")
        mem = results[(kind, "memory", "door")]
        print(f"  {kind}: peak resident {mem['peak']} KiB (at most 4096): {met(mem['peak'] <= 4096)};"
              f" now resident {mem['rss']} KiB, private {mem['private']} KiB,"
              f" proportional {mem['pss']} KiB")


    mem = scores_memory(args.binary)
    print(f"  socket with --scores, after a game kept: peak resident {mem['peak']} KiB;"
          f" now resident {mem['rss']} KiB, private {mem['private']} KiB,"
          f" proportional {mem['pss']} KiB")


if __name__ == "__main__":
    main()
