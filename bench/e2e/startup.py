#!/usr/bin/env python3
"""The program's start beside a bare Qt 6 tray program's.

On a private X desktop (Xvfb + trayer, no window manager, so only the tray reparents), starts
the program (show-first off, its form closed) and the bare program (bench/e2e/bare_tray.cpp, one
icon of the tray's size) in turn, N rounds each: the time from just before the process is
started to the X server reparenting its icon into the tray (qn_dock_watch), and its resident
memory (VmRSS, Pss) 0.5 s after that. Prints the medians, the ratio and how many rounds the
program was slower.

    python3 bench/e2e/startup.py build/release/app/quillnest build/release/bench/e2e/qn_bare_tray
        build/release/bench/e2e/qn_dock_watch [--rounds 20]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from desktop import Desktop, LineReader, stop  # noqa: E402

SETTINGS = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=1\n"


def memory_kib(pid):
    """VmRSS and Pss, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    with open("/proc/%d/smaps_rollup" % pid) as f:
        pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    return rss, pss


def one_start(desktop, dock, command, cwd):
    """(ms to the docked icon, VmRSS KiB, Pss KiB) of one start."""
    start_ms = time.monotonic() * 1000
    process = desktop.spawn(command, cwd=cwd)
    try:
        while True:
            parts = dock.readline(30).split()
            if len(parts) == 3 and parts[0] == b"docked" and float(parts[1]) >= start_ms:
                docked_ms = float(parts[1])
                break
        time.sleep(0.5)
        rss, pss = memory_kib(process.pid)
    finally:
        stop(process)
        desktop.processes.remove(process)
    return docked_ms - start_ms, rss, pss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("bare")
    parser.add_argument("watcher", help="qn_dock_watch")
    parser.add_argument("--rounds", type=int, default=20)
    args = parser.parse_args()
    args.bare, args.watcher = os.path.abspath(args.bare), os.path.abspath(args.watcher)

    desktop = Desktop(wm="none")
    try:
        folder = os.path.join(desktop.root, "prog")
        os.mkdir(folder)
        exe = os.path.join(folder, "quillnest")
        subprocess.run(["cp", args.program, exe], check=True)
        with open(os.path.join(folder, "quillnest.ini"), "w") as f:
            f.write(SETTINGS)
        watcher = desktop.spawn([args.watcher], stdout=subprocess.PIPE)
        dock = LineReader(watcher.stdout, "the dock watcher")
        if dock.readline(30) != b"ready":
            raise SystemExit("the dock watcher did not start")

        runs = {"program": [], "bare": []}
        commands = {"program": [exe], "bare": [args.bare]}
        for round_number in range(args.rounds + 1):  # the first round warms the caches up
            order = ("program", "bare") if round_number % 2 else ("bare", "program")
            for name in order:
                result = one_start(desktop, dock, commands[name], folder)
                if round_number:
                    runs[name].append(result)
                time.sleep(0.2)

        def median(name, field):
            return statistics.median(r[field] for r in runs[name])
        for name, label in (("program", "the program"), ("bare", "bare Qt 6 tray")):
            print("%-15s docked after %.1f ms (min %.1f, max %.1f), VmRSS %.1f MiB, Pss %.1f MiB"
                  % (label, median(name, 0), min(r[0] for r in runs[name]),
                     max(r[0] for r in runs[name]), median(name, 1) / 1024,
                     median(name, 2) / 1024))
        slower = sum(p[0] > b[0] for p, b in zip(runs["program"], runs["bare"]))
        print("start-up ratio %.2f (the program slower in %d of %d rounds); VmRSS %+.1f MiB, "
              "Pss %+.1f MiB" % (median("program", 0) / median("bare", 0), slower, args.rounds,
                                 (median("program", 1) - median("bare", 1)) / 1024,
                                 (median("program", 2) - median("bare", 2)) / 1024))
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
