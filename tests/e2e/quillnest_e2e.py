"""End-to-end tests of the real program on a private X desktop (Xvfb, openbox, trayer).

Each test starts its own X server, window manager, tray host and a copy of the built program in
a temporary folder (the settings and the default capture file live beside the executable),
drives it with real X clients (xclip, xdotool, a small clipboard owner) and checks the files it
writes.

Environment: QN_PROGRAM (the built executable), QN_CLIP_OWNER (the helper clipboard owner),
QN_ARTIFACTS (where screenshots go; optional).
"""

import array
import fcntl
import os
import signal
import subprocess
import termios
import time
import unittest

from desktop import DEFAULT_WM, Desktop, LineReader, stop, wait_until
from harness import (APPEND, ARTIFACTS, SAME_TEXT_AGAIN, START_TIMEOUT, STEP_TIMEOUT,
                     CaptureCases, Program, copy_same_text_from_two_programs, wait_file)

CLIP_OWNER = os.environ.get("QN_CLIP_OWNER", "")
MAIN_CAPTION = Program.MAIN_CAPTION


class DesktopTest(unittest.TestCase):
    tray = True
    wm = DEFAULT_WM  # None: a desktop without a window manager

    def setUp(self):
        self.desktop = Desktop(tray=self.tray, wm=self.wm)
        self.addCleanup(self.desktop.close)

    def open_tray_menu(self, icon):
        """Right-clicks the icon and waits for its popup menu (not a tooltip of the icon)."""
        before = set(self.desktop.search("--class", "quillnest"))
        self.desktop.click(icon, 8, 8, button=3)
        return self.desktop.wait_for_menu(before, ("--class", "quillnest"), STEP_TIMEOUT)

    def artifact(self, name):
        return os.path.join(ARTIFACTS, name)

    def owner(self, *offers, mute=False, leave_on_term=False):
        """Offers targets with the helper owner: offers are (target, bytes).

        The returned process has `lines`, its output ("request TARGET", "sent TARGET WINDOW",
        "done"). With leave_on_term, stop() makes it give the selection up and answer what it
        was asked before it exits."""
        args = ([CLIP_OWNER] + (["--mute"] if mute else []) +
                (["--leave-on-term"] if leave_on_term else []))
        for index, (target, data) in enumerate(offers):
            path = os.path.join(self.desktop.root, "offer-%d-%d" % (time.monotonic_ns(), index))
            with open(path, "wb") as f:
                f.write(data)
            args.append("%s=%s" % (target, path))
        process = self.desktop.spawn(args, stdout=subprocess.PIPE)
        process.lines = LineReader(process.stdout, "the clipboard owner")
        self.assertEqual(process.lines.readline(START_TIMEOUT), b"ready")
        return process


class CaptureTest(CaptureCases, DesktopTest):
    """Show-first off: every text change is written at once."""

    def start_capturing(self, settings=APPEND):
        program = Program(self.desktop, settings=settings).start()
        program.icon()
        return program

    def copy(self, data, mime_type=None):
        return self.desktop.copy(data, mime_type)

    def test_contents_without_text_and_unreadable_owners_write_nothing(self):
        self.program = self.start_capturing()
        self.expected = b""
        marker = 0

        def next_marker():
            nonlocal marker
            marker += 1
            # Written after each case: the file must hold exactly the markers so far.
            self.desktop.copy(b"marker %d" % marker)
            self.expected += b"marker %d\r\n" % marker
            self.program.wait_capture(self.expected)

        def handled(owner, timeout=STEP_TIMEOUT):
            # Each change reads the clipboard as it is when handled: the marker may replace
            # this owner only once the program has finished with it (its requestor is gone).
            owner.lines.wait_for(b"done", timeout)

        png = b"\x89PNG\r\n\x1a\n" + bytes(range(256))
        with self.subTest("an image"):
            handled(self.owner(("image/png", png)))
            next_marker()
        with self.subTest("an entry marked secret"):
            handled(self.owner(("UTF8_STRING", b"hunter2"),
                               ("text/plain;charset=utf-8", b"hunter2"),
                               ("x-kde-passwordManagerHint", b"secret")))
            next_marker()
        with self.subTest("the owner exits"):
            owner = self.desktop.copy(b"leaving")
            self.expected += b"leaving\r\n"
            self.program.wait_capture(self.expected)
            stop(owner)
            # Nobody is asked anything when the owner has gone: no handshake to wait for.
            self.program.assert_capture_stays(self.expected)
            next_marker()
        with self.subTest("an owner that never answers"):
            # The program gives up on it after its bounded wait.
            handled(self.owner(("UTF8_STRING", b"never sent"), mute=True))
            next_marker()

    def test_the_same_text_copied_in_two_programs_is_two_captures(self):
        # Neither copier has gone away when the next one copies: no manager could be restoring,
        # and past the moment a manager takes over in, the second copy is one of its own.
        program = self.start_capturing()
        expected = copy_same_text_from_two_programs(self, program, self.desktop.copy)
        with self.subTest("the same text again, later"):
            # Another owner offering the same text at once is taken for a clipboard manager
            # keeping it; a copy made on purpose comes later than that.
            for again in (False, True):
                if again:
                    time.sleep(SAME_TEXT_AGAIN)
                self.desktop.copy(b"same")
                expected += b"same\r\n"
                program.wait_capture(expected)

    def test_sigterm_ends_the_program_while_a_capture_waits_for_a_pipe(self):
        self.program = self.start_capturing()
        # A capture file that is a named pipe whose reader never reads.
        os.mkfifo(self.program.capture_path)
        reader = os.open(self.program.capture_path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)

        def pipe_full():
            self.program.assert_running()
            waiting = array.array("i", [0])
            fcntl.ioctl(reader, termios.FIONREAD, waiting)
            return waiting[0] >= 65536
        self.desktop.copy(b"x" * (1 << 20))
        wait_until(pipe_full, STEP_TIMEOUT, "the capture to fill the pipe")
        self.assertEqual(self.program.end(signal.SIGTERM), 0)
        self.assertEqual(self.program.settings()[("Ope", "File2")], "1")


class LifetimeTest(DesktopTest):

    def test_settings_are_written_when_the_program_is_terminated(self):
        program = Program(self.desktop).start()
        program.icon()
        self.assertEqual(program.end(signal.SIGTERM), 0)
        self.assertEqual(program.settings(), {
            ("Ope", "FormOpen"): "1", ("Ope", "File1"): "0", ("Ope", "See"): "0",
            ("Ope", "Open"): "1", ("Ope", "File2"): "0",
            ("Form", "Top"): "74", ("Form", "Left"): "158"})
        self.assertEqual(self.desktop.search("--class", "quillnest"), [])

    def test_a_second_start_ends_quietly_while_the_first_keeps_running(self):
        first = Program(self.desktop, settings=APPEND).start()
        first.icon()
        second = Program(self.desktop, folder=first.folder)
        second.start()
        self.assertEqual(second.wait_end(START_TIMEOUT), 0)
        self.assertFalse(first.main_window_visible())
        first.assert_running()
        # The first one still works.
        self.desktop.copy(b"still here")
        self.assertEqual(first.wait_capture(b"still here\r\n"), b"still here\r\n")
        self.assertEqual(first.end(signal.SIGINT), 0)

    def test_without_a_notification_area_the_start_up_fails(self):
        self.desktop.processes.remove(self.desktop.tray)
        stop(self.desktop.tray)
        program = Program(self.desktop, settings="[Ope]\nFile2=2\n").start()
        # The program waits a minute for a tray host, then shows the registration error in a
        # box whose caption is the application's title.
        box = wait_until(lambda: [w for w in self.desktop.search("--name", "quillnest")
                                  if self.desktop.window_name(w) == "quillnest"],
                         START_TIMEOUT + 60, "the error box")[0]
        time.sleep(0.3)  # a window paints after it maps: only for the picture
        self.desktop.screenshot(self.artifact("registration-error.png"))
        program.assert_running()
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(box)])
        self.desktop.keys("Return")
        # Nothing could be seen of a program without its icon: it ends, and says so.
        self.assertEqual(program.wait_end(), 1)
        settings = program.settings()
        self.assertEqual((settings[("Ope", "File2")], settings[("Form", "Top")]), ("2", "74"))


class DialogTest(DesktopTest):
    """Modal dialogs on the desktop: the confirmation dialog and the save dialog."""

    def open_menu_and_end(self, icon):
        self.open_tray_menu(icon)
        self.desktop.keys(*(["Down"] * 7 + ["Return"]))  # プログラム終了(常駐終了)

    def test_the_confirmation_dialog_asks_and_the_tray_stays_live_while_it_waits(self):
        program = Program(self.desktop, settings="[Ope]\nFormOpen=0\nOpen=0\nFile2=0\n")
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        program.start()
        icon = program.icon()
        caption = "FILE : %s 確認" % program.capture_path
        self.desktop.copy(b"new")
        dialog = self.desktop.find_window(caption, STEP_TIMEOUT)
        self.assertEqual(self.desktop.window_geometry(dialog)[2:], (351, 93))
        time.sleep(0.3)  # a window paints after it maps: only for the picture
        self.desktop.screenshot(self.artifact("confirmation-dialog.png"))
        self.desktop.click(dialog, 40 + 37, 56 + 10)  # はい（&Y）: append
        self.assertEqual(program.wait_capture(b"old\r\nnew\r\n"), b"old\r\nnew\r\n")

        # While the next question waits, the tray menu still works and ends the program; the
        # open dialog is answered with cancel, so nothing is written.
        self.desktop.copy(b"newer")
        self.desktop.find_window(caption, STEP_TIMEOUT)
        self.open_menu_and_end(icon)
        self.assertEqual(program.wait_end(), 0)
        self.assertEqual(program.capture(), b"old\r\nnew\r\n")

    def test_copies_while_questions_wait_are_each_asked_and_captured(self):
        program = Program(self.desktop, settings="[Ope]\nFormOpen=0\nOpen=0\nFile2=0\n")
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        program.start()
        program.icon()
        caption = "FILE : %s 確認" % program.capture_path

        def dialogs():
            return self.desktop.search("--name", "^%s$" % caption)
        # More than the old bound of three: each copy opens its question inside the one before.
        copies = 6
        owners, opened = [], []
        for i in range(copies):
            owners.append(self.desktop.copy(b"nested %d" % i))
            wait_until(lambda: len(dialogs()) == i + 1, STEP_TIMEOUT, "question %d" % (i + 1))
            opened += [w for w in dialogs() if w not in opened]
        # Answered innermost first: each appends its own copy.
        for i in reversed(range(copies)):
            self.desktop.click(opened[i], 40 + 37, 56 + 10)  # はい（&Y）: append
            wait_until(lambda: len(dialogs()) == i, STEP_TIMEOUT, "question %d answered" % i)
        expected = b"old\r\n" + b"".join(b"nested %d\r\n" % i for i in reversed(range(copies)))
        self.assertEqual(program.wait_capture(expected), expected)
        for owner in owners:
            stop(owner)
        self.assertEqual(program.end(), 0)

    def test_the_save_dialog_names_the_file_and_adds_the_default_extension(self):
        program = Program(self.desktop,
                          settings="[Ope]\nFormOpen=0\nFile1=1\nOpen=0\nFile2=2\n").start()
        program.icon()
        target = os.path.join(program.folder, "chosen")
        self.desktop.copy("選んだ名前\n".encode())

        def file_dialog():
            for window in self.desktop.search("--class", "quillnest"):
                geometry = self.desktop.window_geometry(window)
                if geometry[2] > 300 and self.desktop.window_name(window) not in ("quillnest",
                                                                                  MAIN_CAPTION):
                    return window
            return None
        dialog = wait_until(file_dialog, STEP_TIMEOUT, "the save dialog")
        time.sleep(0.5)  # the dialog fills its list after it maps: only for the picture
        self.desktop.screenshot(self.artifact("save-dialog.png"))
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(dialog)])
        # The name field has the focus: replace its text with the full path.
        self.desktop.keys("ctrl+a")
        self.desktop.run(["xdotool", "type", "--delay", "20", target])
        self.desktop.keys("Return")
        wait_file(target + ".txt", "選んだ名前\r\n".encode(), program=program)
        self.assertIsNone(program.capture())
        self.assertEqual(program.end(), 0)


class WindowAndTrayTest(DesktopTest):
    """Show-first on (the defaults): the main window, the tray icon and its menu."""

    def setUp(self):
        super().setUp()
        self.program = Program(self.desktop).start()
        self.icon = self.program.icon()

    def open_menu(self):
        return self.open_tray_menu(self.icon)

    def choose(self, downs):
        """Opens the tray menu and picks its item number `downs` (1-based, separators skipped)."""
        self.open_menu()
        self.desktop.keys(*(["Down"] * downs + ["Return"]))

    def test_a_text_change_shows_the_main_window_and_create_file_writes_it(self):
        self.desktop.copy(b"first line\nsecond line")
        window = self.program.main_window()
        # The frame's outer corner at the stored place; the client area at its stored size.
        self.assertEqual(self.desktop.frame_position(window), (158, 74))
        self.assertEqual(self.desktop.window_geometry(window)[2:], (254, 301))
        time.sleep(0.3)  # a window paints after it maps: only for the picture
        self.desktop.screenshot(self.artifact("main-window.png"))
        # "ファイル作成" at its stored place: 40, 256, 97 x 25.
        self.desktop.click(window, 40 + 48, 256 + 12)
        self.assertEqual(self.program.wait_capture(b"first line\r\nsecond line\r\n"),
                         b"first line\r\nsecond line\r\n")
        wait_until(lambda: not self.program.main_window_visible(), STEP_TIMEOUT,
                   "the main window to hide")
        # Opening the file afterwards is on by default.
        cwd, args = wait_until(self.desktop.opened, STEP_TIMEOUT, "the opener")[0]
        self.assertEqual(args, [self.program.capture_path])
        self.assertTrue(os.path.isdir(cwd), cwd)

    def test_the_tray_menu_pauses_monitoring_and_ends_the_program(self):
        monitoring = self.desktop.pixels(self.icon)
        self.open_menu()
        time.sleep(0.3)  # a window paints after it maps: only for the picture
        self.desktop.screenshot(self.artifact("tray-menu.png"))
        self.desktop.keys(*(["Down"] * 5 + ["Return"]))  # 監視の一時停止
        wait_until(lambda: self.desktop.pixels(self.icon) != monitoring, STEP_TIMEOUT,
                   "the paused picture")
        self.desktop.screenshot(self.artifact("tray-paused.png"))
        # Paused: a text change neither shows the window nor writes.
        self.desktop.copy(b"ignored")
        self.program.assert_capture_stays(None)
        self.assertFalse(self.program.main_window_visible())
        self.choose(5)  # 監視の一時停止 again: back to the monitoring picture
        wait_until(lambda: self.desktop.pixels(self.icon) == monitoring, STEP_TIMEOUT,
                   "the monitoring picture")
        self.choose(7)  # プログラム終了(常駐終了)
        self.assertEqual(self.program.wait_end(), 0)
        settings = self.program.settings()
        self.assertEqual(settings[("Ope", "See")], "0")

    def test_settings_are_written_when_the_display_goes_away(self):
        monitoring = self.desktop.pixels(self.icon)
        self.choose(5)  # 監視の一時停止
        wait_until(lambda: self.desktop.pixels(self.icon) != monitoring, STEP_TIMEOUT,
                   "the paused picture")
        # Logging out often just ends the X server: the program's connections break.
        self.desktop.processes.remove(self.desktop.xvfb)
        stop(self.desktop.xvfb)
        self.program.wait_end()
        self.assertEqual(self.program.settings()[("Ope", "See")], "1")
        self.assertIn("display connection lost", self.program.log_text())

    def test_double_click_shows_the_window_whose_controls_hold_the_options(self):
        self.desktop.click(self.icon, 8, 8, repeat=2)
        window = self.program.main_window()
        self.desktop.click(window, 24 + 8, 40 + 8)    # cb1: show-first off
        self.desktop.click(window, 40 + 20, 88 + 72)  # RG1 item 2: overwrite
        self.desktop.click(window, 144 + 36, 256 + 12)  # 最小化 hides
        wait_until(lambda: not self.program.main_window_visible(), STEP_TIMEOUT,
                   "the main window to hide")
        self.program.assert_running()
        self.desktop.click(self.icon, 8, 8, repeat=2)
        window = self.program.main_window()
        self.desktop.click(window, 136 + 49, 8 + 11)  # プログラム終了
        self.assertEqual(self.program.wait_end(), 0)
        settings = self.program.settings()
        self.assertEqual(settings[("Ope", "FormOpen")], "0")
        self.assertEqual(settings[("Ope", "File2")], "2")


if __name__ == "__main__":
    unittest.main()
