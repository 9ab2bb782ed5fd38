#!/usr/bin/env python3
"""Clipboard-to-file latency of the real program in a Wayland session, and its idle CPU use.

Starts a headless sway with a session bus and a StatusNotifierWatcher (as the Wayland
end-to-end tests do), a copy of the program with show-first off (captures written at once,
appended), then times 100 copies: from the start of a wl-copy to the bytes being in the capture
file. With --owner (the tests' clipboard owner, qn_wl_owner) it times 100 more copies made with
it, split at the moment the owner holds the clipboard ("ready"): the owner's start-up before it,
the program's work after it. Afterwards it checks that the idle program uses no CPU time over 5 s.

    python3 bench/e2e/wayland_latency.py build/app/quillnest [--copies 100]
        [--owner build/tests/e2e/qn_wl_owner]
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from desktop import LineReader, stop  # noqa: E402
from latency import cpu_ticks, summary  # noqa: E402
from wayland_session import WaylandSession  # noqa: E402

SETTINGS = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=1\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--copies", type=int, default=100)
    parser.add_argument("--owner", help="qn_wl_owner, to split the owner's share off")
    args = parser.parse_args()

    session = WaylandSession()
    try:
        folder = session.folder("prog")
        exe = os.path.join(folder, "quillnest")
        subprocess.run(["cp", args.program, exe], check=True)
        with open(os.path.join(folder, "quillnest.ini"), "w") as f:
            f.write(SETTINGS)
        session.give(os.path.join(folder, "quillnest.ini"))
        capture = os.path.join(folder, "quillnest.txt")
        program = session.spawn([exe], cwd=folder)
        session.registered_item()

        def size():
            try:
                return os.stat(capture).st_size
            except FileNotFoundError:
                return 0

        expected = 0

        def wait_for(count, start, what):
            deadline = start + 10
            while size() < count:
                if time.perf_counter() > deadline:
                    raise SystemExit("%s never reached the file" % what)
                time.sleep(0.0002)
            return time.perf_counter()

        owners = []
        latencies = []
        for i in range(args.copies + 1):  # the first one warms up
            data = b"copy number %04d of the latency run\n" % i
            expected += len(data) + 1  # LF becomes CR LF
            start = time.perf_counter()
            owners.append(session.copy(data))
            done = wait_for(expected, start, "copy %d" % i)
            if i > 0:
                latencies.append((done - start) * 1000)
            time.sleep(0.02)
            for ended in [o for o in owners[:-1] if o.poll() is not None]:
                owners.remove(ended)
        print(summary("wl-copy: clipboard-to-file latency over %d copies" % len(latencies),
                      latencies))

        if args.owner:
            total, program_share = [], []
            for i in range(args.copies + 1):
                data = b"owner copy %04d of the latency run\n" % i
                path = os.path.join(session.root, "offer-%d" % i)
                with open(path, "wb") as f:
                    f.write(data)
                os.chmod(path, 0o644)
                expected += len(data) + 1
                start = time.perf_counter()
                owner = session.spawn([args.owner, "text/plain;charset=utf-8=" + path],
                                      stdout=subprocess.PIPE)
                owners.append(owner)
                if LineReader(owner.stdout, "the owner").readline(10) != b"ready":
                    raise SystemExit("the owner did not start")
                ready = time.perf_counter()
                done = wait_for(expected, start, "owner copy %d" % i)
                if i > 0:
                    total.append((done - start) * 1000)
                    program_share.append((done - ready) * 1000)
                time.sleep(0.02)
                for ended in [o for o in owners[:-1] if o.poll() is not None]:
                    owners.remove(ended)
            print(summary("qn_wl_owner: clipboard-to-file latency over %d copies" % len(total),
                          total))
            print(summary("  of which the program, owner ready to bytes on disk", program_share))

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
        session.close()


if __name__ == "__main__":
    main()
