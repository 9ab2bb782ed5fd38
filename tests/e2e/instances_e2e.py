"""End-to-end tests of a second instance beside the first on one desktop.

The real program (its guard ends a second start quietly) and a small probe program whose guard
brings the first instance forward. Environment as for quillnest_e2e, and QN_GUARD_PROBE (the
probe).
"""

import os
import subprocess
import time
import unittest

from desktop import LineReader, wait_until
from harness import SETTLE, START_TIMEOUT, STEP_TIMEOUT, Program
from quillnest_e2e import DesktopTest

GUARD_PROBE = os.environ.get("QN_GUARD_PROBE", "")


class OtherInstanceTest(DesktopTest):

    def focus(self):
        return int(self.desktop.run(["xdotool", "getwindowfocus"]).strip())

    def other_program_focused(self):
        """Another program's window, with the input focus."""
        self.desktop.spawn(["xmessage", "-name", "other", "another program"])
        other = self.desktop.find_window("other")
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(other)])
        self.assertEqual(self.focus(), other)
        return other

    def test_a_second_start_leaves_the_focus_and_the_first_instance_alone(self):
        first = Program(self.desktop).start()
        icon = first.icon()
        self.desktop.click(icon, 8, 8, repeat=2)
        main = first.main_window()
        # Its application window is there for other instances to find.
        self.assertTrue([w for w in self.desktop.search("--class", "TApplication", visible=False)
                         if self.desktop.window_name(w) == "quillnest"])
        other = self.other_program_focused()
        second = Program(self.desktop, folder=first.folder).start()
        self.assertEqual(second.wait_end(START_TIMEOUT), 0)
        time.sleep(SETTLE)  # the focus stays where it was
        self.assertEqual(self.focus(), other)
        first.assert_running()
        self.assertEqual(self.desktop.find_window("Quillnest v1.10"), main)
        self.assertEqual(first.end(), 0)

    def start_probe(self, title):
        process = self.desktop.spawn([GUARD_PROBE, title], stdout=subprocess.PIPE)
        LineReader(process.stdout, "the probe").wait_for(b"running", START_TIMEOUT)
        return process

    def test_a_guard_that_activates_the_first_instance_brings_its_window_forward(self):
        if not GUARD_PROBE or not os.path.exists(GUARD_PROBE):
            raise AssertionError("QN_GUARD_PROBE does not name the probe program")
        first = self.start_probe("first instance")
        window = self.desktop.find_window("first instance")
        self.other_program_focused()
        second = self.start_probe("second instance")
        self.assertEqual(second.wait(STEP_TIMEOUT), 0)
        wait_until(lambda: self.focus() == window, STEP_TIMEOUT,
                   "the first instance's window to get the focus")
        self.assertIsNone(first.poll())


if __name__ == "__main__":
    unittest.main()
