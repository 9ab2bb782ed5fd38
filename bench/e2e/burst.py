#!/usr/bin/env python3
"""Bursts of copies: how many reach the capture file, and how many twice.

Starts a private X desktop (Xvfb + trayer), or with --wayland a headless sway session, and a
copy of the program with show-first off (captures are written at once, appended). For each gap
it copies 100 distinct texts with xclip (wl-copy), one start every `gap` milliseconds, waits
until the file stops growing, and counts the texts that never arrived (lost) and the extra
copies of texts that arrived more than once (duplicated). Goal: no duplicate at any gap, none
lost at 20 ms.

    cmake --build build/release --target bench_e2e_burst
    (or: python3 bench/e2e/burst.py build/release/app/quillnest [--gaps 0 5 20] [--runs 3]
         [--wayland])
"""

import argparse
import collections
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from desktop import Desktop, stop, wait_until  # noqa: E402
from wayland_session import WaylandSession  # noqa: E402

SETTINGS = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=1\n"


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return 0


def wait_quiet(path, quiet=2.0, limit=120.0):
    """Waits until the file has not grown for `quiet` seconds."""
    deadline = time.monotonic() + limit
    last, since = size(path), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = size(path)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
    raise SystemExit("the capture file kept growing for %.0f s" % limit)


def burst(desktop, capture, tag, copies, gap_ms, copier):
    """Copies `copies` distinct texts; returns (lost, duplicated, distinct arrived)."""
    texts = [b"burst %s text %03d" % (tag, i) for i in range(copies)]
    start_size = size(capture)
    owners = []
    next_start = time.perf_counter()
    for text in texts:
        while time.perf_counter() < next_start:
            pass
        owner = copier(text)
        owners.append(owner)
        next_start += gap_ms / 1000.0
    wait_quiet(capture)
    with open(capture, "rb") as f:
        f.seek(start_size)
        lines = f.read().split(b"\r\n")
    counts = collections.Counter(line for line in lines if line.startswith(b"burst %s " % tag))
    lost = sum(1 for text in texts if counts[text] == 0)
    duplicated = sum(n - 1 for n in counts.values() if n > 1)
    for owner in owners:
        stop(owner, timeout=5)
    return lost, duplicated, len(counts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--copies", type=int, default=100)
    parser.add_argument("--gaps", type=float, nargs="+", default=[0, 5, 20])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--wayland", action="store_true",
                        help="a headless sway session and wl-copy instead of X11 and xclip")
    args = parser.parse_args()

    if args.wayland:
        desktop = WaylandSession()
    else:
        desktop = Desktop()
    try:
        if args.wayland:
            folder = desktop.folder("prog")
        else:
            folder = os.path.join(desktop.root, "prog")
            os.mkdir(folder)
        exe = os.path.join(folder, "quillnest")
        subprocess.run(["cp", args.program, exe], check=True)
        with open(os.path.join(folder, "quillnest.ini"), "w") as f:
            f.write(SETTINGS)
        capture = os.path.join(folder, "quillnest.txt")
        if args.wayland:
            for path in (exe, os.path.join(folder, "quillnest.ini")):
                desktop.give(path)
            program = desktop.spawn([exe], cwd=folder)
            desktop.registered_item()

            def copier(text):
                owner = desktop.spawn(["wl-copy", "--foreground"], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                owner.stdin.write(text)
                owner.stdin.close()
                return owner
        else:
            program = desktop.spawn([exe], cwd=folder)
            wait_until(lambda: [w for w in desktop.search("--class", "quillnest")
                                if desktop.window_name(w) == "quillnest"], 60, "the tray icon")

            def copier(text):
                owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                         env=desktop.env(), stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=True)
                owner.stdin.write(text)
                owner.stdin.close()
                return owner
        print("%s: %d distinct texts per burst, %d runs per gap" % (
            "Wayland (wl-copy)" if args.wayland else "X11 (xclip)", args.copies, args.runs))
        for gap in args.gaps:
            results = [burst(desktop, capture, b"%g-%d" % (gap, run), args.copies, gap, copier)
                       for run in range(args.runs)]
            # The machine's load tells how far the copier's own starts drift.
            print("gap %4g ms: lost %s, duplicated %s (per run); load average %.1f" % (
                gap, " ".join(str(r[0]) for r in results),
                " ".join(str(r[1]) for r in results), os.getloadavg()[0]), flush=True)
            if program.poll() is not None:
                raise SystemExit("the program ended (%d)" % program.returncode)
        stop(program)
    finally:
        desktop.close()


if __name__ == "__main__":
    main()
