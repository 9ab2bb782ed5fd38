#!/usr/bin/env python3
"""Clipboard-to-file latency of the real program, and its idle CPU use.

Starts a private X desktop (Xvfb + trayer), a copy of the program with show-first off
(captures are written at once, appended), then times 100 copies: from the start of an xclip
copy to the bytes being in the capture file. With --watcher (the end-to-end tests' helper,
qn_clip_owner) the time is split at the moment the X server announces the new owner: xclip's
own start-up before it, the program's work after it. Afterwards it checks that the idle program
uses no CPU time over 5 s.

    python3 bench/e2e/latency.py build/app/quillnest [--copies 100]
        [--watcher build/tests/e2e/qn_clip_owner]
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from desktop import Desktop, LineReader, Timeout, stop, wait_until  # noqa: E402

SETTINGS = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=1\n"


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


class Watcher:
    """Owner changes as the X server announces them (CLOCK_MONOTONIC, milliseconds)."""

    def __init__(self, desktop, path):
        self.changes = []
        self.process = desktop.spawn([path, "--watch"], stdout=subprocess.PIPE)
        self.lines = LineReader(self.process.stdout, "the watcher")
        if self.lines.readline(30) != b"ready":
            raise SystemExit("the watcher did not start")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                line = self.lines.readline(None)
            except (Timeout, OSError, ValueError):
                return
            # "change <ms> <owner>": an emptied clipboard (owner 0x0) is no copy's moment.
            parts = line.split()
            if len(parts) == 3 and parts[0] == b"change" and parts[2] != b"0x0":
                self.changes.append(float(parts[1]))

    def first_after(self, start_ms, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for change in list(self.changes):
                if change >= start_ms:
                    return change
            time.sleep(0.001)
        return None


def summary(name, values):
    return "%s (ms): median %.1f, p95 %.1f, min %.1f, max %.1f" % (
        name, statistics.median(values), percentile(values, 0.95), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--copies", type=int, default=100)
    parser.add_argument("--watcher", help="qn_clip_owner, to split xclip's share off")
    args = parser.parse_args()

    desktop = Desktop()
    try:
        folder = os.path.join(desktop.root, "prog")
        os.mkdir(folder)
        exe = os.path.join(folder, "quillnest")
        subprocess.run(["cp", args.program, exe], check=True)
        with open(os.path.join(folder, "quillnest.ini"), "w") as f:
            f.write(SETTINGS)
        capture = os.path.join(folder, "quillnest.txt")
        program = desktop.spawn([exe], cwd=folder)

        def icon():
            return [w for w in desktop.search("--class", "quillnest")
                    if desktop.window_name(w) == "quillnest"]
        wait_until(icon, 60, "the tray icon")

        def size():
            try:
                return os.stat(capture).st_size
            except FileNotFoundError:
                return 0

        watcher = Watcher(desktop, args.watcher) if args.watcher else None
        owners = []
        latencies = []
        splits = []  # (xclip's share, the program's share)
        expected = 0
        for i in range(args.copies + 1):  # the first one warms up
            data = b"copy number %04d of the latency run\n" % i
            expected += len(data) + 1  # LF becomes CR LF
            start = time.perf_counter()
            start_ms = time.monotonic() * 1000
            owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                     env=desktop.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
            owners.append(owner)
            owner.stdin.write(data)
            owner.stdin.close()
            deadline = start + 10
            while size() < expected:
                if time.perf_counter() > deadline:
                    raise SystemExit("copy %d never reached the file" % i)
                time.sleep(0.0002)
            done_ms = time.monotonic() * 1000
            if i > 0:
                latencies.append((time.perf_counter() - start) * 1000)
                if watcher:
                    change = watcher.first_after(start_ms)
                    if change is None:
                        raise SystemExit("the watcher saw no owner change for copy %d" % i)
                    splits.append((change - start_ms, done_ms - change))
            time.sleep(0.02)
            # Earlier owners have lost the selection and ended; reap them.
            for done in [o for o in owners[:-1] if o.poll() is not None]:
                owners.remove(done)

        # The program's own share leads: xclip's start-up is most of the whole and not ours.
        if splits:
            print(summary("the program, owner change to bytes on disk, over %d copies"
                          % len(splits), [b for _, b in splits]))
            print(summary("the copier, xclip's start until it owns the clipboard",
                          [a for a, _ in splits]))
        print(summary("whole copy, xclip's start to bytes on disk, over %d copies"
                      % len(latencies), latencies))

        for owner in owners:
            stop(owner)
        time.sleep(1.0)
        before = cpu_ticks(program.pid)
        time.sleep(5.0)
        after = cpu_ticks(program.pid)
        print("idle CPU over 5 s: %d clock ticks (utime+stime, %d ticks/s)"
              % (after - before, os.sysconf("SC_CLK_TCK")))
        stop(program)
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
