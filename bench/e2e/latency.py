#!/usr/bin/env python3
"""Clipboard-to-file latency of the real program, and its idle CPU use.

Starts a private X desktop (Xvfb + trayer), a copy of the program with show-first off
(captures are written at once, appended), then times 100 copies: from the start of an xclip
copy to the bytes being in the capture file. Afterwards it checks that the idle program uses
no CPU time over 5 s.

    python3 bench/e2e/latency.py build/app/quillnest [--copies 100]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from desktop import Desktop, stop, wait_until  # noqa: E402

SETTINGS = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=1\n"


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--copies", type=int, default=100)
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

        owners = []
        latencies = []
        expected = 0
        for i in range(args.copies + 1):  # the first one warms up
            data = b"copy number %04d of the latency run\n" % i
            expected += len(data) + 1  # LF becomes CR LF
            start = time.perf_counter()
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
            if i > 0:
                latencies.append((time.perf_counter() - start) * 1000)
            time.sleep(0.02)
            # Earlier owners have lost the selection and ended; reap them.
            for done in [o for o in owners[:-1] if o.poll() is not None]:
                owners.remove(done)

        ms = latencies
        print("clipboard-to-file latency over %d copies (ms): median %.1f, p95 %.1f, "
              "min %.1f, max %.1f" % (len(ms), statistics.median(ms), percentile(ms, 0.95),
                                       min(ms), max(ms)))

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
