#!/usr/bin/env python3
"""Whole orvanta-query processes of several builds, run in turn, for one query.

    bench/interleaved.py RUNS QUERY NAME=BINARY[:VAR=VALUE...] ...

Runs each NAME's binary RUNS times, one after the other in every round, so
that the machine's load falls on all of them alike, and prints the least
and the median wall time and CPU time (user + system) of each, in ms.
VAR=VALUE pairs are set in that process's environment; DIR=FOLDER sets the
collection folder (default: $D, or the current folder). Processes are
started with posix_spawn and reaped with wait4, so nothing else is timed.
Example, a build before and after a change, each on its own sample:

    bench/interleaved.py 15 '桂枝湯 麻黃湯' \\
        before=/tmp/old/orvanta-query:DIR=/work/bench/sample-140000 \\
        after=build/me/bin/orvanta-query:DIR=/work/bench/s140k-new
"""
import os
import statistics
import sys
import time


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    runs, query = int(sys.argv[1]), sys.argv[2]
    variants = []
    for arg in sys.argv[3:]:
        name, rest = arg.split("=", 1)
        binary, *pairs = rest.split(":")
        env = dict(os.environ)
        env.update(pair.split("=", 1) for pair in pairs)
        variants.append((name, binary, env))
    null = os.open(os.devnull, os.O_WRONLY)
    wall = {name: [] for name, _, _ in variants}
    cpu = {name: [] for name, _, _ in variants}
    for _ in range(runs):
        for name, binary, env in variants:
            folder = env.get("DIR", os.environ.get("D", "."))
            start = time.perf_counter()
            pid = os.posix_spawn(binary, [binary, "--dir", folder, "--", query], env,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
            _, status, usage = os.wait4(pid, 0)
            wall[name].append((time.perf_counter() - start) * 1000)
            cpu[name].append((usage.ru_utime + usage.ru_stime) * 1000)
            if os.waitstatus_to_exitcode(status) not in (0, 1):
                sys.exit(f"{name} failed: {binary}")
    for name, _, _ in variants:
        print(f"{name:12s} wall least {min(wall[name]):8.2f} median {statistics.median(wall[name]):8.2f}"
              f"   cpu least {min(cpu[name]):8.2f} median {statistics.median(cpu[name]):8.2f}")


if __name__ == "__main__":
    main()
