#!/usr/bin/env python3
"""Bursts of copies: how many reach the capture file, and how many twice.

Starts a private X desktop (Xvfb + trayer), or with --wayland a headless sway session, with
--gnome a headless GNOME (the program through Xwayland), with --kde a KDE Plasma session
(natively), and a copy of the program with show-first off (captures are written at once, appended). For each gap
it copies 100 distinct texts with xclip (wl-copy), one start every `gap` milliseconds, waits
until the file stops growing, and counts the texts that never arrived (lost) and the extra
copies of texts that arrived more than once (duplicated). Goal: no duplicate at any gap, none
lost at 20 ms.

    cmake --build build/release --target bench_e2e_burst
    (or: python3 bench/e2e/burst.py build/release/app/quillnest [--gaps 0 5 20] [--runs 3]
         [--wayland | --gnome | --kde])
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
from desktop_sessions import GnomeSession, KdeSession  # noqa: E402

GNOME_INPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e",
                           "gnome_input.py")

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


def warm_up(desktop, capture):
    """Waits until the program captures: a copy made before it watches is not seen, so a new
    one is made until one arrives."""
    for attempt in range(20):
        owner = desktop.copy(b"warm-up %d" % attempt)
        try:
            wait_until(lambda: size(capture) > 0, 3, "a capture")
            return
        except Exception:
            pass
        finally:
            stop(owner)
    raise SystemExit("the program captured no copy")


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
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument("--wayland", action="store_true",
                      help="a headless sway session and wl-copy instead of X11 and xclip")
    kind.add_argument("--gnome", action="store_true",
                      help="a headless GNOME session and wl-copy (through mutter's Xwayland)")
    kind.add_argument("--kde", action="store_true",
                      help="a KDE Plasma session (kwin_wayland, plasmashell) and wl-copy")
    args = parser.parse_args()

    if args.gnome:
        desktop = GnomeSession()
    elif args.kde:
        desktop = KdeSession()
    elif args.wayland:
        desktop = WaylandSession()
    else:
        desktop = Desktop()
    wayland = args.wayland or args.gnome or args.kde
    try:
        if wayland:
            folder = desktop.folder("prog")
        else:
            folder = os.path.join(desktop.root, "prog")
            os.mkdir(folder)
        exe = os.path.join(folder, "quillnest")
        subprocess.run(["cp", args.program, exe], check=True)
        with open(os.path.join(folder, "quillnest.ini"), "w") as f:
            f.write(SETTINGS)
        capture = os.path.join(folder, "quillnest.txt")
        if wayland:
            for path in (exe, os.path.join(folder, "quillnest.ini")):
                desktop.give(path)
            if args.gnome:
                # The seat's keyboard (wl-copy needs one), and out of the overview it starts in.
                keyboard = desktop.spawn([sys.executable, GNOME_INPUT], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL)
                keyboard.stdin.write(b"key Escape\n")
                keyboard.stdin.flush()
                wait_until(lambda: "keyboard" in desktop.run(["wayland-info"], check=False), 60,
                           "a keyboard on the seat")
            program = desktop.spawn([exe], cwd=folder)
            if args.wayland:
                desktop.registered_item()
            else:
                warm_up(desktop, capture)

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
        name = ("GNOME (wl-copy, Xwayland)" if args.gnome else "KDE Plasma (wl-copy)" if args.kde
                else "Wayland (wl-copy)" if args.wayland else "X11 (xclip)")
        print("%s: %d distinct texts per burst, %d runs per gap" % (name, args.copies, args.runs))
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
