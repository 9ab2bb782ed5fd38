"""End-to-end tests of the real program in a Wayland session (a headless sway).

Each test starts its own compositor, session bus and StatusNotifierWatcher, and a copy of the
built program in a folder of its own, drives it with wl-copy and a small clipboard owner of ours
(qn_wl_owner) and checks the files it writes byte for byte. The fallback to X11 is checked on a
private X desktop with a Wayland display that cannot be reached.

Environment: QN_PROGRAM (the built executable), QN_WL_OWNER (the clipboard owner).
"""

import glob
import json
import os
import signal
import subprocess
import time
import unittest

from desktop import Desktop, LineReader, Timeout, stop, wait_until
from harness import (APPEND, OVERWRITE, SAME_TEXT_AGAIN, SETTLE, START_TIMEOUT, STEP_TIMEOUT,
                     CaptureCases, Program, copy_same_text_from_two_programs)
from wayland_session import WaylandSession

WL_OWNER = os.environ.get("QN_WL_OWNER", "")

NOTICE = b"copies made in Wayland programs may be missed"
# The most one read of the clipboard brings.
CAP = 512 << 20


class WaylandTest(unittest.TestCase):

    def setUp(self):
        if not WL_OWNER or not os.path.exists(WL_OWNER):
            self.fail("QN_WL_OWNER does not name the clipboard owner")
        self.session = WaylandSession()
        self.addCleanup(self.session.close)

    def start(self, settings=OVERWRITE, folder=None):
        program = Program(self.session, folder=folder, settings=settings).start()
        self.addCleanup(lambda: program.process.poll() is None and program.end())
        return program

    def wait_registered(self, program):
        """The program's icon as the watcher saw it register: (service, path)."""
        service, path, sender = self.session.registered_item()
        self.assertEqual(self.session.bus_pid(sender), program.process.pid)
        return service, path

    def owner(self, *offers, mute=False, options=()):
        """Offers (type, bytes) pairs with our own owner; its lines are in `.lines`."""
        args = [WL_OWNER] + (["--mute"] if mute else []) + list(options)
        for index, (mime_type, data) in enumerate(offers):
            path = os.path.join(self.session.root, "offer-%d-%d" % (time.monotonic_ns(), index))
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
            args.append("%s=%s" % (mime_type, path))
        process = self.session.spawn(args, stdout=subprocess.PIPE,
                                     stdin=subprocess.PIPE if "--wait" in options else None)
        process.lines = LineReader(process.stdout, "the clipboard owner")
        self.assertEqual(process.lines.readline(START_TIMEOUT), b"ready")
        return process


class WaylandCaptureTest(CaptureCases, WaylandTest):
    """Every new selection is captured once, as the exact bytes of its text."""

    def start_capturing(self, settings=OVERWRITE):
        program = self.start(settings)
        self.wait_registered(program)
        return program

    def copy(self, data, mime_type=None):
        return self.session.copy(data, mime_type)

    def test_contents_without_text_and_unreadable_owners_write_nothing(self):
        self.program = self.start_capturing()
        marker = 0

        def next_marker():
            nonlocal marker
            marker += 1
            self.session.copy(b"marker %d" % marker)
            self.program.wait_capture(b"marker %d\r\n" % marker)

        def unchanged():
            self.program.assert_capture_stays(b"marker %d\r\n" % marker)

        png = b"\x89PNG\r\n\x1a\n" + bytes(range(256))
        next_marker()
        with self.subTest("an image"):
            owner = self.owner(("image/png", png))
            unchanged()
            stop(owner)
            next_marker()
        with self.subTest("the primary selection"):
            self.session.copy(b"selected, not copied", primary=True)
            unchanged()
        with self.subTest("an entry marked secret"):
            owner = self.owner(("text/plain;charset=utf-8", b"hunter2"),
                               ("UTF8_STRING", b"hunter2"),
                               ("x-kde-passwordManagerHint", b"secret"))
            self.assertEqual(owner.lines.readline(STEP_TIMEOUT),
                             b"request x-kde-passwordManagerHint")
            self.assertEqual(owner.lines.readline(STEP_TIMEOUT), b"sent x-kde-passwordManagerHint")
            unchanged()
            # Only the mark was asked for, never the text.
            with self.assertRaises(Timeout):
                owner.lines.readline(0.2)
            next_marker()
        with self.subTest("an entry with another mark is text"):
            self.owner(("text/plain;charset=utf-8", b"visible"),
                       ("x-kde-passwordManagerHint", b"public"))
            self.program.wait_capture(b"visible\r\n")
            next_marker()
        with self.subTest("an owner that never answers"):
            owner = self.owner(("text/plain;charset=utf-8", b"never sent"), mute=True)
            self.assertEqual(owner.lines.readline(STEP_TIMEOUT),
                             b"request text/plain;charset=utf-8")
            # The program gives up after its bounded wait and keeps the file as it was (an
            # empty text would have emptied it).
            self.assertEqual(owner.lines.readline(STEP_TIMEOUT),
                             b"closed text/plain;charset=utf-8")
            unchanged()
            next_marker()

    def test_the_best_text_type_is_read(self):
        self.program = self.start_capturing()
        owner = self.owner(("STRING", b"latin"), ("text/plain", b"plain"),
                           ("text/plain;charset=utf-8", b"utf-8"))
        self.program.wait_capture(b"utf-8\r\n")
        self.assertEqual(owner.lines.readline(STEP_TIMEOUT), b"request text/plain;charset=utf-8")


class WaylandCopyShapesTest(WaylandTest):
    """Programs that copy again by clearing the selection, then setting it (foot, GTK 3), and
    the same text copied on purpose from two programs: each copy is captured exactly once."""

    def setUp(self):
        super().setUp()
        self.program = self.start(settings=APPEND)
        self.wait_registered(self.program)

    def copier(self):
        process = self.session.spawn([WL_OWNER, "--copier"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        process.lines = LineReader(process.stdout, "the copier")
        self.assertEqual(process.lines.readline(START_TIMEOUT), b"ready")
        self.addCleanup(lambda: stop(process))
        return process

    def ask(self, copier, line):
        copier.stdin.write(line.encode() + b"\n")
        copier.stdin.flush()
        self.assertEqual(copier.lines.readline(STEP_TIMEOUT), b"copied")

    def settled(self, expected):
        """The file holds `expected`, and still does a moment later."""
        self.program.wait_capture(expected)
        self.program.assert_capture_stays(expected)

    def test_each_copy_that_clears_then_sets_is_one_capture_first_and_repeated(self):
        copier = self.copier()
        expected = b""
        for text in ("first", "second", "second", "third", "first"):
            with self.subTest(text=text):
                self.ask(copier, "copy " + text)
                expected += text.encode() + b"\r\n"
                self.settled(expected)

    def test_200_rapid_copies_that_clear_then_set_write_no_text_twice(self):
        copier = self.copier()
        self.ask(copier, "burst 200 2 rapid")
        self.ask(copier, "copy end of burst")
        wait_until(lambda: (self.program.capture() or b"").endswith(b"end of burst\r\n"),
                   STEP_TIMEOUT * 2, "the burst's last copy")
        written = self.program.capture()
        self.program.assert_capture_stays(written)
        lines = written.split(b"\r\n")[:-1]
        self.assertEqual(len(lines), len(set(lines)), "a text was written twice")
        self.assertEqual(lines[-1], b"end of burst")

    def test_a_copy_replaced_while_its_text_comes_is_captured_and_so_is_the_next(self):
        first = self.owner(("text/plain;charset=utf-8", b"first"), options=["--wait"])
        first.lines.wait_for(b"request text/plain;charset=utf-8", STEP_TIMEOUT)
        # Another copy takes the clipboard while the program waits for the first one's text.
        self.owner(("text/plain;charset=utf-8", b"second"))
        first.stdin.write(b"answer\n")
        first.stdin.flush()
        self.settled(b"first\r\nsecond\r\n")

    def test_the_same_text_from_two_programs_is_two_captures(self):
        copy_same_text_from_two_programs(self, self.program, self.session.copy)

    def test_a_text_klipper_puts_back_is_no_copy_however_late(self):
        # KDE's klipper marks the text it puts back for an empty clipboard; past the moment
        # within which an unmarked offer of a recent text would pass for a manager's.
        self.session.copy(b"old")
        self.settled(b"old\r\n")
        owner = self.session.copy(b"new")
        self.settled(b"old\r\nnew\r\n")
        stop(owner)
        time.sleep(SAME_TEXT_AGAIN)
        self.owner(("text/plain;charset=utf-8", b"old"),
                   ("application/x-kde-onlyReplaceEmpty", b"1"))
        self.settled(b"old\r\nnew\r\n")
        self.session.copy(b"old")
        self.settled(b"old\r\nnew\r\nold\r\n")


class WaylandLifetimeTest(WaylandTest):

    def test_the_icon_is_registered_with_the_watcher(self):
        program = self.start()
        service, path = self.wait_registered(program)
        self.assertEqual(self.session.item_property(service, path, "Status"), "(<'Active'>,)")
        self.assertEqual(program.end(signal.SIGTERM), 0)
        # With clipboard control there is nothing to tell the user.
        self.assertNotIn(NOTICE, program.log_text().encode())

    def test_a_second_start_ends_quietly_while_the_first_keeps_running(self):
        first = self.start()
        self.wait_registered(first)
        second = Program(self.session, folder=first.folder)
        second.start()
        self.assertEqual(second.wait_end(START_TIMEOUT), 0)
        first.assert_running()
        self.session.copy(b"still here")
        first.wait_capture(b"still here\r\n")
        self.assertEqual(first.end(signal.SIGINT), 0)

    def test_a_capture_is_opened_afterwards(self):
        program = self.start(settings=OVERWRITE.replace("\nOpen=0", "\nOpen=1"))
        self.wait_registered(program)
        self.session.copy(b"to open")
        program.wait_capture(b"to open\r\n")
        wait_until(self.session.opened, STEP_TIMEOUT, "the opener")
        self.assertEqual(self.session.opened(), [program.capture_path])

    def test_the_stored_position_is_kept(self):
        settings = OVERWRITE + "[Form]\nTop=321\nLeft=123\n"
        program = self.start(settings=settings.replace("FormOpen=0", "FormOpen=1"))
        self.wait_registered(program)
        # Show-first: the main window comes up for the copy, placed by the compositor.
        self.session.copy(b"shown")
        # Nothing to wait for on Wayland: the window's place is the compositor's, never reported.
        time.sleep(2 * SETTLE)
        self.assertEqual(program.end(signal.SIGTERM), 0)
        stored = program.settings()
        self.assertEqual((stored[("Form", "Top")], stored[("Form", "Left")]), ("321", "123"))


class WaylandLiveReadTest(WaylandTest):
    """While a transfer runs, the program stays live; a text over the cap is told, not written."""

    def setUp(self):
        super().setUp()
        self.program = self.start()
        self.service, self.path = self.wait_registered(self.program)

    def windows(self):
        """The titles of the program's windows in the compositor's tree."""
        sockets = glob.glob(os.path.join(self.session.runtime, "sway-ipc.*.sock"))
        self.assertEqual(len(sockets), 1, sockets)
        tree = json.loads(self.session.run(["env", "SWAYSOCK=" + sockets[0], "swaymsg", "-r",
                                            "-t", "get_tree"]))
        found = []

        def walk(node):
            if node.get("pid") == self.program.process.pid:
                found.append(node.get("name"))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def test_a_trickling_transfer_holds_neither_the_icon_nor_the_end(self):
        owner = self.owner(("text/plain;charset=utf-8", b"t"), options=["--trickle"])
        owner.lines.wait_for(b"request text/plain;charset=utf-8", STEP_TIMEOUT)
        # Inside a transfer that could last until its 30 s limit, the icon answers on the bus.
        self.assertEqual(self.session.item_property(self.service, self.path, "Status"),
                         "(<'Active'>,)")
        answered = time.monotonic() * 1000
        # The transfer went on after the answer: the owner was still being read.
        while True:
            line = owner.lines.readline(STEP_TIMEOUT)
            self.assertNotIn(line.split(b" ")[0], (b"closed", b"sent"), line)
            if line.startswith(b"piece ") and float(line.split()[1]) > answered:
                break
        self.program.process.send_signal(signal.SIGTERM)
        # Far sooner than the transfer's limit, and nothing of the unfinished text is written.
        self.assertEqual(self.program.wait_end(5), 0)
        self.assertIsNone(self.program.capture())
        owner.lines.wait_for(b"closed text/plain;charset=utf-8", STEP_TIMEOUT)

    def test_a_text_over_the_cap_is_told_not_written(self):
        owner = self.owner(("text/plain;charset=utf-8", b""),
                           options=["--big", str(CAP + (8 << 20))])
        owner.lines.wait_for(b"request text/plain;charset=utf-8", STEP_TIMEOUT)
        # The reading stops at the cap: the owner is left with the rest unsent.
        self.assertEqual(owner.lines.readline(STEP_TIMEOUT * 2),
                         b"closed text/plain;charset=utf-8")
        wait_until(lambda: "quillnest" in self.windows(), STEP_TIMEOUT, "the error box")
        self.assertIsNone(self.program.capture())
        # It goes on capturing while the box waits.
        self.session.copy(b"after the box")
        self.program.wait_capture(b"after the box\r\n")
        self.assertEqual(self.program.end(signal.SIGTERM), 0)


class FallbackTest(unittest.TestCase):
    """A Wayland session without clipboard control: the X11 path, and the user is told once."""

    def test_without_clipboard_control_the_x11_path_is_used_and_the_user_told(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        # A compositor that offers no clipboard control cannot be told from one that cannot be
        # reached: either way the clipboard is watched over X11.
        program = Program(desktop, settings=OVERWRITE).start(
            env=desktop.env(WAYLAND_DISPLAY="wayland-none"))
        program.icon()
        desktop.copy(b"over x11")
        program.wait_capture(b"over x11\r\n")
        self.assertEqual(program.end(signal.SIGTERM), 0)
        self.assertEqual(program.log_text().encode().count(NOTICE), 1)


if __name__ == "__main__":
    unittest.main()
