#!/usr/bin/env python3
"""Answer-to-append time of the Windows program under Wine: the same-name dialog answered
"はい" by BM_CLICK (our Windows helper), timed from the helper's end (it has posted the press) to
the appended bytes in the capture file, on a private X desktop without a window manager and
with openbox; and without one where Wine is not told so: its X driver then waits 2 s at every
hide of a shown window for the manager's answer.

    python3 bench/e2e/wine_answer.py build/windows/app/quillnest.exe \\
        build/windows/tests/e2e_wine/qn_wine_helper.exe [--answers 10]

Needs the locale and Wine of scripts/install-deps.sh; makes its own Wine prefix.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_wine"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("helper")
    parser.add_argument("--answers", type=int, default=10)
    args = parser.parse_args()
    os.environ["QN_WINDOWS_PROGRAM"] = os.path.abspath(args.program)
    os.environ["QN_WINE_HELPER"] = os.path.abspath(args.helper)
    import quillnest_wine_e2e as wine  # noqa: E402 (reads the paths above)
    from harness import STEP_TIMEOUT, Program  # noqa: E402
    from desktop import wait_until  # noqa: E402

    results = {}

    class Answers(wine.WineDesktopTest):
        def run_on(self, name, wm, managed):
            subprocess.run([wine.WINESERVER, "-k"], env=wine.wine_env(), capture_output=True,
                           timeout=60)
            self.desktop.close()
            wine.tell_wine_of_window_manager(managed)
            self.desktop = wine.WineDesktop(tray=True, wm=wm)
            program = Program(self.desktop, settings=wine.SHOW_AND_ASK)
            with open(program.capture_path, "wb") as f:
                f.write(b"old\r\n")
            program.start()
            self.icon(program)
            expected = b"old\r\n"
            times = []
            for i in range(args.answers):
                text = b"answer %d" % i
                self.desktop.copy(text)
                self.desktop.find_window(wine.MAIN_CAPTION, wine.START_TIMEOUT)
                self.click("TFmMein", "ファイル作成")
                self.helper("stacking", "TFmKakunin")
                expected += text + b"\r\n"
                self.click("TFmKakunin", "はい")
                started = time.monotonic()  # the helper has pressed and ended
                wait_until(lambda: program.capture() == expected, STEP_TIMEOUT, "the append",
                           interval=0.002)
                times.append(time.monotonic() - started)
                wait_until(lambda: not self.desktop.search("--name", "確認"), STEP_TIMEOUT,
                           "the dialog to close")
            results[name] = times

        def test_answers(self):
            self.run_on("no window manager", None, False)
            self.run_on("openbox", "openbox", True)
            # What the Wine suites measured before they told Wine there is no window manager.
            self.run_on("none, Wine not told", None, True)

    wine.setUpModule()
    try:
        outcome = unittest.TextTestRunner(verbosity=0).run(
            unittest.defaultTestLoader.loadTestsFromTestCase(Answers))
    finally:
        wine.tearDownModule()
    if not outcome.wasSuccessful():
        return 1
    print("answer to append (from the helper's end, after its BM_CLICK), %d answers" % args.answers)
    for desktop, times in results.items():
        ms = [t * 1000 for t in times]
        print("  %-22s median %6.1f ms  max %6.1f ms" % (desktop, statistics.median(ms),
                                                         max(ms)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
