#!/usr/bin/env python3
"""Large copies through the whole program: time and peak memory beside xclip's own reading.

Starts a private X desktop (Xvfb + window manager + trayer) and a copy of the program with
show-first off and the same-name mode "overwrite" (each copy is written at once into a new
capture file). For each input (the line-list bench's generated texts: short lines of about 10
bytes and typical lines of about 60; and empty lines, LF alone up to 64 MiB, CR LF above so that
the lines stay within the list's size limit, at most 120 million of them; 1/16/64/256 MiB by
default) and each of --runs
rounds:

  program  from the moment xclip owns the clipboard (its input fully read, ownership announced)
           to the complete capture file, whose bytes are checked afterwards;
  floor    `xclip -o > /dev/null` reading the same owner: what the transfer alone costs;
  peer     `xclip -o | unix2dos > file`: the same job done by a shell pipeline.

Prints the medians, their ratios, and the program's peak resident memory during its capture,
net of what it held before (VmHWM reset through /proc/PID/clear_refs before each copy).

    python3 bench/e2e/copy.py build/release/app/quillnest \\
        build/release/bench/linelist/make_inputs [--sizes 1 16 64 256] [--runs 5]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from desktop import Desktop, stop, wait_until  # noqa: E402

# Show-first off, choose-name off, not paused, open-after off, same-name mode 2 (overwrite).
SETTINGS = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=2\n"


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise SystemExit("no %s for process %d" % (field, pid))


def expected_output(text):
    """The capture file of `text`: every line (LF, CR LF or CR ended) followed by CR LF."""
    body = text.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    if body and not body.endswith(b"\n"):
        body += b"\n"
    return body.replace(b"\n", b"\r\n")


def file_size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return -1


class Bench:
    def __init__(self, desktop, program, capture):
        self.desktop = desktop
        self.program = program
        self.capture = capture

    def owner(self, path):
        """A new xclip owning the clipboard with the file's bytes; returns it once it owns.

        xclip reads all of its input before it takes the clipboard, so the time it needs to
        read the file is not counted: the clock starts when its input is at its end."""
        with open(path, "rb") as f:
            data = f.read()
        process = self.desktop.spawn(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                     stdin=subprocess.PIPE)
        process.stdin.write(data)
        process.stdin.close()
        return process, time.perf_counter()

    def program_run(self, path, expected_size):
        if os.path.exists(self.capture):
            os.unlink(self.capture)
        with open("/proc/%d/clear_refs" % self.program.pid, "w") as f:
            f.write("5")  # resets the peak resident set size
        before = status_kib(self.program.pid, "VmRSS")
        owner, start = self.owner(path)
        deadline = start + 120
        # A new capture file appears complete: overwriting puts it in place when it is whole.
        while file_size(self.capture) != expected_size:
            if time.perf_counter() > deadline:
                raise SystemExit("the copy of %s never reached the file" % path)
            time.sleep(0.0005)
        elapsed = (time.perf_counter() - start) * 1000
        peak = status_kib(self.program.pid, "VmHWM")
        return owner, elapsed, (peak - before) / 1024, peak / 1024

    def timed_shell(self, command):
        start = time.perf_counter()
        subprocess.run(["sh", "-c", command], env=self.desktop.env(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("make_inputs")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 16, 64, 256])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for tool in ("xclip", "unix2dos"):
        if subprocess.run(["sh", "-c", "command -v " + tool], stdout=subprocess.DEVNULL).returncode:
            raise SystemExit("%s is missing" % tool)

    inputs = tempfile.mkdtemp(prefix="qn-copy-inputs-")
    desktop = Desktop()
    try:
        folder = os.path.join(desktop.root, "prog")
        os.mkdir(folder)
        exe = os.path.join(folder, "quillnest")
        subprocess.run(["cp", args.program, exe], check=True)
        with open(os.path.join(folder, "quillnest.ini"), "w") as f:
            f.write(SETTINGS)
        capture = os.path.join(folder, "quillnest.txt")
        peer_file = os.path.join(desktop.root, "peer.txt")
        program = desktop.spawn([exe], cwd=folder)
        wait_until(lambda: [w for w in desktop.search("--class", "quillnest")
                            if desktop.window_name(w) == "quillnest"], 60, "the tray icon")
        bench = Bench(desktop, program, capture)
        idle = status_kib(program.pid, "VmRSS") / 1024

        # A small copy first, so that the first timed one does not pay for warming up.
        warm, _ = bench.owner(os.devnull)
        time.sleep(0.5)
        stop(warm)

        print("program idle: %.1f MiB resident; load before: %s; %d runs each, medians"
              % (idle, open("/proc/loadavg").read().split()[0], args.runs))
        header = ("%-13s | %9s %9s %9s | %10s %10s | %9s %9s %9s | %s"
                  % ("input", "prog ms", "floor ms", "peer ms", "prog/floor", "peer/prog",
                     "peak MiB", "net MiB", "net/text", "bytes"))
        print(header)
        print("-" * len(header))
        for size in args.sizes:
            subprocess.run([args.make_inputs, inputs, str(size)], check=True,
                           stdout=subprocess.DEVNULL)
            # Empty lines, one a byte; above 64 MiB one every two bytes, and no more than 120
            # million, well within the list's size limit (Add refuses to grow a full list past
            # 2^27 - 1 lines), so the largest such text is 229 MiB.
            with open(os.path.join(inputs, "empty-%dM.txt" % size), "wb") as f:
                if size < 128:
                    f.write(b"\n" * (size << 20))
                else:
                    f.write(b"\r\n" * min((size << 20) // 2, 120000000))
            for kind in ("short", "typical", "empty"):
                path = os.path.join(inputs, "%s-%dM.txt" % (kind, size))
                with open(path, "rb") as f:
                    expected = expected_output(f.read())
                times, floors, peers, nets, peaks = [], [], [], [], []
                same = True
                for _ in range(args.runs):
                    owner, elapsed, net, peak = bench.program_run(path, len(expected))
                    times.append(elapsed)
                    nets.append(net)
                    peaks.append(peak)
                    with open(capture, "rb") as f:
                        same = same and f.read() == expected
                    floors.append(bench.timed_shell("xclip -o -selection clipboard > /dev/null"))
                    peers.append(bench.timed_shell(
                        "xclip -o -selection clipboard | unix2dos > '%s'" % peer_file))
                    stop(owner)
                prog, floor, peer = (statistics.median(v) for v in (times, floors, peers))
                text_mib = os.path.getsize(path) / (1 << 20)
                print("%-13s | %9.0f %9.0f %9.0f | %9.2fx %9.2fx | %9.1f %9.1f %8.2fx | %s"
                      % ("%s-%dM" % (kind, size), prog, floor, peer, prog / floor, peer / prog,
                         max(peaks), max(nets), max(nets) / text_mib, "yes" if same else "NO"),
                      flush=True)
                os.unlink(path)
        print("load after: %s" % open("/proc/loadavg").read().split()[0])
        stop(program)
    finally:
        desktop.close()
        subprocess.run(["rm", "-rf", inputs])


if __name__ == "__main__":
    main()
