#!/usr/bin/env python3
"""The instructions the door runs for sonar turns, counted by valgrind's callgrind: a figure that
a loaded machine does not move, for comparing two builds where CPU time is too noisy to.

The release binary runs under callgrind on a line of the given kind (as bench/binary_bench.py
starts it), plays the turns, is asked to leave (SIGTERM, so that callgrind writes its counts) and
the total of the whole run, start-up included, is printed with the functions that cost most.

    cmake --preset release && cmake --build --preset release
    python3 bench/turn_instructions.py [--binary build/release/zeltar] [--kind stdio] [--turns 200]
        [--fixed-clock]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import binary_bench as bb  # noqa: E402


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(here, "..", "build", "release", "zeltar"))
    parser.add_argument("--kind", default="stdio", choices=["socket", "stdio", "serial"])
    parser.add_argument("--turns", type=int, default=200)
    parser.add_argument("--top", type=int, default=15)
    # The game's seed comes from the time of day, and with it the map: counts of two runs differ
    # by up to 8% unless the wall clock is held (libfaketime; the monotonic clock runs on).
    parser.add_argument("--fixed-clock", action="store_true")
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is needed")
    work = tempfile.mkdtemp(prefix="zeltar-instructions-")
    out = f"{work}/callgrind.out"
    wrapper = f"{work}/door"
    with open(wrapper, "w") as f:
        held = ""
        if args.fixed_clock:
            lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
            if not os.path.exists(lib):
                sys.exit("--fixed-clock needs libfaketime")
            held = (f"FAKETIME_DONT_FAKE_MONOTONIC=1 FAKETIME='@2027-01-01 12:34:56' "
                    f"LD_PRELOAD={lib} ")
        f.write(f"#!/bin/sh\nexec env {held}valgrind --tool=callgrind --callgrind-out-file={out} "
                f"{os.path.abspath(args.binary)} \"$@\"\n")
    os.chmod(wrapper, 0o755)
    line = bb.Line(args.kind, work)
    door, side = line.start_door(wrapper)
    try:
        side.until(bb.MORE)
        side.until(b"? ")
        side.write(b"\r")
        side.until(bb.ORDERS)
        bb.play(side, "sonar", args.turns)
        door.terminate()
        door.wait(timeout=120)
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        line.close()
    report = subprocess.run(["callgrind_annotate", out], capture_output=True, text=True).stdout
    total = re.search(r"([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", report)
    print(f"{args.kind}, {args.turns} sonar turns: {total.group(1) if total else '?'} instructions")
    rows = [r for r in report.splitlines() if re.match(r"\s*[\d,]+ \(\s*[\d.]+%\)\s+\S", r)
            and "PROGRAM TOTALS" not in r]
    for r in rows[:args.top]:
        print(r[:150])
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
