"""End-to-end tests of how the real program ends with its session and shares its files.

The display going away under the program (log-out, a compositor that exits or crashes), a pipe
whose reader leaves, and two instances in two sessions writing one capture file at once. The X11
cases run on private X desktops (Xvfb, openbox, trayer), the Wayland ones in a headless sway.

Environment: QN_PROGRAM (the built executable).
"""

import array
import fcntl
import glob
import os
import re
import signal
import subprocess
import termios
import threading
import unittest

from desktop import Desktop, Timeout, stop, wait_until
from harness import APPEND, OVERWRITE, STEP_TIMEOUT, Program, difference
from quillnest_e2e import DesktopTest
from wayland_session import WaylandSession
from wayland_e2e import WaylandTest

PAUSE_LABEL = "監視の一時停止"


def error_boxes(desktop, program):
    """The program's error boxes: windows named after it, larger than its tray icon."""
    program.assert_running()
    return [w for w in desktop.search("--name", "quillnest")
            if desktop.window_name(w) == "quillnest" and desktop.window_geometry(w)[2] > 60]


def answer(desktop, box):
    desktop.run(["xdotool", "windowfocus", "--sync", str(box)])
    desktop.keys("Return")


class X11SessionEndTest(DesktopTest):

    def test_losing_the_display_after_a_dialog_ends_the_program_with_its_settings(self):
        program = Program(self.desktop, settings="[Ope]\nFormOpen=0\nOpen=0\nFile2=0\n")
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        program.start()
        icon = program.icon()
        # A window that was shown and closed: the confirmation dialog, answered.
        self.desktop.copy(b"new")
        dialog = self.desktop.find_window("FILE : %s 確認" % program.capture_path,
                                          STEP_TIMEOUT)
        self.desktop.click(dialog, 40 + 37, 56 + 10)  # はい（&Y）: append
        program.wait_capture(b"old\r\nnew\r\n")
        # A change of this run: the pause, from the tray menu.
        monitoring = self.desktop.pixels(icon)
        self.open_tray_menu(icon)
        self.desktop.keys(*(["Down"] * 5 + ["Return"]))
        wait_until(lambda: self.desktop.pixels(icon) != monitoring, STEP_TIMEOUT,
                   "the paused picture")
        # Logging out often just ends the X server.
        self.desktop.processes.remove(self.desktop.xvfb)
        stop(self.desktop.xvfb)
        self.assertEqual(program.wait_end(), 1, program.log_text())
        self.assertIn("display connection lost", program.log_text())
        settings = program.settings()
        self.assertEqual((settings[("Ope", "See")], settings[("Ope", "File2")]), ("1", "0"))

    def test_a_pipe_whose_reader_leaves_is_an_error_and_the_program_runs_on(self):
        program = Program(self.desktop, settings=OVERWRITE).start()
        program.icon()
        os.mkfifo(program.capture_path)
        reader = os.open(program.capture_path, os.O_RDONLY | os.O_NONBLOCK)

        def pipe_full():
            program.assert_running()
            waiting = array.array("i", [0])
            fcntl.ioctl(reader, termios.FIONREAD, waiting)
            return waiting[0] >= 65536
        self.desktop.copy(b"x" * (1 << 20))
        wait_until(pipe_full, STEP_TIMEOUT, "the capture to fill the pipe")
        os.close(reader)  # the reader leaves mid-capture
        box = wait_until(lambda: error_boxes(self.desktop, program), STEP_TIMEOUT,
                         "the error box")[0]
        answer(self.desktop, box)
        wait_until(lambda: not error_boxes(self.desktop, program), STEP_TIMEOUT,
                   "the box to close")
        os.unlink(program.capture_path)
        self.desktop.copy(b"after the pipe")
        program.wait_capture(b"after the pipe\r\n")
        self.assertEqual(program.end(), 0)


class SharedCaptureFileTest(unittest.TestCase):
    """Two sessions of one user, each with an instance, appending to one capture file."""

    def setUp(self):
        self.desktops = []
        for _ in range(2):
            desktop = Desktop()
            self.addCleanup(desktop.close)
            self.desktops.append(desktop)
        first = Program(self.desktops[0], settings=APPEND)
        second = Program(self.desktops[1], folder=first.folder)
        self.programs = [first.start(), second.start()]
        for program in self.programs:
            program.icon()

    def copy_at_once(self, texts):
        owners = [desktop.spawn(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                stdin=subprocess.PIPE) for desktop in self.desktops]

        def give(owner, text):
            owner.stdin.write(text)
            owner.stdin.close()
        threads = [threading.Thread(target=give, args=pair) for pair in zip(owners, texts)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    def wait_shared(self, whole, what):
        """Waits until the shared file is whole(its bytes) while both programs run; the bytes."""
        def arrived():
            for program in self.programs:
                program.assert_running()
            data = self.programs[0].capture()
            return data is not None and whole(data)
        try:
            wait_until(arrived, 120, what)
        except Timeout:
            raise AssertionError("the shared file holds %r...; the programs said: %s" % (
                (self.programs[0].capture() or b"")[:200],
                [p.log_text() for p in self.programs]))
        return self.programs[0].capture()

    def test_captures_at_the_same_moment_are_each_written_whole(self):
        expected = []
        for round_ in range(10):
            texts = [b"first %d" % round_, b"second %d" % round_]
            self.copy_at_once(texts)
            expected += [t + b"\r\n" for t in texts]
            # Both captures of a round, whole, in either order.
            self.wait_shared(
                lambda data: sorted(data.splitlines(keepends=True)) == sorted(expected),
                "round %d in the shared file" % round_)
        line = b"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
        big = [bytes([ord("A") + i]) * 40 + line * (6 * 1024 * 1024 // len(line))
               for i in range(2)]
        self.copy_at_once(big)
        size = len(b"".join(expected))
        written = [b.replace(b"\n", b"\r\n") for b in big]
        orders = (written[0] + written[1], written[1] + written[0])
        try:
            got = self.wait_shared(lambda data: data[size:] in orders,
                                   "the two large captures, whole")
        except AssertionError:
            raise AssertionError("after the small captures: " +
                                 difference(orders[0], (self.programs[0].capture() or b"")[size:]))
        self.assertEqual(sorted(got[:size].splitlines(keepends=True)), sorted(expected))
        for program in self.programs:
            self.assertEqual(error_boxes(program.desktop, program), [])
            self.assertEqual(program.end(), 0)


class X11GuardTest(DesktopTest):

    def test_every_spelling_of_one_display_is_one_guard(self):
        first = Program(self.desktop, settings=APPEND).start()
        first.icon()
        display = self.desktop.display
        for spelling in ("unix/unix" + display, "unix" + display + ".0"):
            with self.subTest(spelling):
                second = Program(self.desktop, settings=APPEND).start(
                    env=self.desktop.env(DISPLAY=spelling))
                self.assertEqual(second.wait_end(), 0, second.log_text())
        self.desktop.copy(b"once")
        first.wait_capture(b"once\r\n")
        self.assertEqual(first.end(), 0)


class WaylandGuardTest(WaylandTest):

    def test_displays_of_one_name_in_two_runtime_folders_are_two_sessions(self):
        other = WaylandSession()
        self.addCleanup(other.close)
        self.assertEqual(other.wayland_display, self.session.wayland_display)
        programs = []
        for session in (self.session, other):
            program = Program(session, settings=APPEND).start()
            self.addCleanup(lambda p=program: p.process.poll() is None and p.end())
            session.registered_item()
            programs.append((session, program))
        for session, program in programs:
            session.copy(b"in its own session")
            program.wait_capture(b"in its own session\r\n")
        for _, program in programs:
            self.assertEqual(program.end(), 0)


class WaylandSessionEndTest(WaylandTest):
    """The compositor goes away: the program writes its settings before Qt ends the process."""

    def pause_from_the_menu(self, program):
        service, path = self.wait_registered(program)
        menu = re.search(r"objectpath '([^']+)'",
                         self.session.item_property(service, path, "Menu")).group(1)

        def layout():
            return self.session.run(["gdbus", "call", "--session", "--dest", service,
                                     "--object-path", menu, "--method",
                                     "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"])
        item = re.search(r"\((\d+), \{[^{}]*'label': <'%s'>" % PAUSE_LABEL, layout()).group(1)
        self.session.run(["gdbus", "call", "--session", "--dest", service, "--object-path", menu,
                          "--method", "com.canonical.dbusmenu.Event", "--", item, "clicked",
                          "<0>", "0"])
        wait_until(lambda: re.search(r"'label': <'%s'>[^{}]*'toggle-state': <1>" % PAUSE_LABEL,
                                     layout()), STEP_TIMEOUT, "the pause's check mark")

    def check_settings(self, program):
        self.assertEqual(program.wait_end(), 1, program.log_text())
        settings = program.settings()
        self.assertEqual(settings[("Ope", "See")], "1")
        self.assertEqual((settings[("Form", "Top")], settings[("Form", "Left")]), ("74", "158"))

    def test_swaymsg_exit_ends_the_program_with_its_settings(self):
        program = self.start()
        self.pause_from_the_menu(program)
        sockets = glob.glob(os.path.join(self.session.runtime, "sway-ipc.*.sock"))
        self.assertEqual(len(sockets), 1, sockets)
        self.session.run(["env", "SWAYSOCK=" + sockets[0], "swaymsg", "exit"], check=False)
        self.check_settings(program)

    def test_a_killed_compositor_ends_the_program_with_its_settings(self):
        program = self.start()
        self.pause_from_the_menu(program)
        self.session.sway.send_signal(signal.SIGKILL)
        self.check_settings(program)


if __name__ == "__main__":
    unittest.main()
