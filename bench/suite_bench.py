#!/usr/bin/env python3
"""The whole suite's time, and the CPU the machine spent on it.

    python3 bench/suite_bench.py [BUILD_DIR] [RUNS]

Runs `ctest --test-dir BUILD_DIR -j$(nproc)` RUNS times (default build, 3) and prints, for
each run, its wall time and the machine's busy time over it in core-seconds, read from
/proc/stat before and after. The busy time counts what ctest's own accounting misses:
processes that are killed rather than waited for (the page's Chromium) and the kernel's
work. A suite whose busy time is near cores x wall is held by its CPU, not by ctest's
slots. Run it on a quiet machine: whatever else runs is counted too.
"""
import os
import subprocess
import sys
import time


def busy_ticks():
    # The first line of /proc/stat: the machine's ticks in each state since boot, of which
    # user, nice, system, irq and softirq are work (idle, iowait and steal are not; guest
    # time is counted in user already).
    with open("/proc/stat") as stat:
        user, nice, system, idle, iowait, irq, softirq = map(int, stat.readline().split()[1:8])
    return user + nice + system + irq + softirq


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cores = os.cpu_count() or 1
    per_second = os.sysconf("SC_CLK_TCK")
    for run in range(1, runs + 1):
        before, began = busy_ticks(), time.monotonic()
        result = subprocess.run(["ctest", "--test-dir", build, f"-j{cores}"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.monotonic() - began
        busy = (busy_ticks() - before) / per_second
        verdict = "passed" if result.returncode == 0 else f"failed ({result.returncode})"
        print(f"run {run}: {wall:.2f} s, {busy:.0f} core-seconds busy "
              f"({busy / wall:.1f} of {cores} cores), {verdict}")


if __name__ == "__main__":
    main()
