"""End-to-end tests of the program among the clipboard's neighbours on a real desktop: clipboard
managers, the PRIMARY selection, owners that hang or trickle, and many starts at once.

Run like quillnest_e2e (same environment). The clipboard managers are required: a missing one
fails its test, since CI installs them (scripts/install-deps.sh).
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

from desktop import LineReader, Timeout, stop, wait_until
from harness import (APPEND, SAME_TEXT_AGAIN as PAST_THE_MOMENT, SETTLE, START_TIMEOUT,
                     STEP_TIMEOUT, Program)
from quillnest_e2e import DesktopTest

# The most one read of the clipboard brings.
CAP = 512 << 20
# A memory limit under which room for the cap cannot be had on top of the program itself.
MEMORY_LIMIT_KB = 650000


def require(program):
    path = shutil.which(program) if not os.path.isabs(program) else (
        program if os.access(program, os.X_OK) else None)
    if not path:
        raise AssertionError("%s is missing (scripts/install-deps.sh installs it)" % program)
    return path


# Debian installs the daemon outside the search path.
GPASTE_DAEMON = "/usr/libexec/gpaste/gpaste-daemon"


# The server hands each client a range of resource ids: windows made by one client share the bits
# above the range (2^21 ids each on the Xvfb these tests start, which allows 256 clients).
CLIENT_ID_BITS = 21


class ClipboardManagerCase(DesktopTest):
    """Each manager x (one copy -> one capture; the copier exits -> nothing more; the same text
    copied twice -> two captures; then, where asked, a one-shot copier -> at most its text).

    What the test waits for is what it can see: the manager's own client fetched the text, and a
    manager that restores an emptied clipboard did so. The copier gives the selection up before it
    exits, once it answered what it was asked: a requestor left waiting by a vanished owner
    stalls some toolkits for half a minute, which would make the manager's timing the test's."""

    def clipboard_text(self, target="UTF8_STRING"):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target],
                                env=self.desktop.env(), capture_output=True, timeout=10)
        return result.stdout if result.returncode == 0 else None

    # The text targets a copier offers; a manager may ask for more than one.
    copy_targets = ("UTF8_STRING",)

    def copy(self, text):
        """Copies with the helper owner, which reports the requests it answers."""
        return self.owner(*[(target, text) for target in self.copy_targets], leave_on_term=True)

    def manager_clients(self, process):
        """The X clients of a manager: found from its windows that carry its process id."""
        windows = self.desktop.search("--pid", str(process.pid), visible=False)
        return {window >> CLIENT_ID_BITS for window in windows}

    def text_sent_to(self, copier, manager, timeout):
        """Waits until the copier has sent its text (in any form it offers) to a window of one of
        the manager's clients.
        Those are looked up at each answer: a manager may open another connection after its
        first windows showed."""
        deadline = time.monotonic() + timeout
        while True:
            words = copier.lines.readline(max(deadline - time.monotonic(), 0)).split()
            if (len(words) == 3 and words[0] == b"sent" and
                    words[1].decode() in self.copy_targets and
                    int(words[2], 16) >> CLIENT_ID_BITS in self.manager_clients(manager)):
                return

    # --- each manager: how it is started, and the sign that it has taken in a copy ----------

    def spawn_manager(self, command, name):
        """Starts a manager that shows itself by its X clients, and waits for them."""
        process = self.desktop.spawn(command)
        wait_until(lambda: self.manager_clients(process), START_TIMEOUT, name + "'s windows")
        self.manager = process
        return process

    def start_xclipboard(self):
        process = self.desktop.spawn([require("xclipboard")])
        self.desktop.find_window("xclipboard", START_TIMEOUT)
        return process

    def xclipboard_saw(self, copier, text, timeout):
        # It takes the selection over at once, and the copier ends on losing it.
        wait_until(lambda: copier.poll() is not None, timeout, "xclipboard to take over")

    def start_parcellite(self):
        return self.spawn_manager([require("parcellite"), "-n"], "parcellite")

    def restored_saw(self, copier, text, timeout, target="UTF8_STRING"):
        """A manager that fetches the text, and restores it when the clipboard is emptied."""
        self.text_sent_to(copier, self.manager, timeout)
        stop(copier)
        wait_until(lambda: self.clipboard_text(target) == text, timeout,
                   "the manager to restore")

    parcellite_saw = restored_saw

    def start_diodon(self):
        # It keeps its settings and history on a session bus: a private one, with no service
        # that the bus could start by itself.
        if not self.desktop.bus_address:
            self.desktop.start_session_bus()
        return self.spawn_manager([require("diodon")], "diodon")

    diodon_saw = restored_saw

    def start_clipit(self):
        # The real program: the packaged command only shows a notice that the package is
        # deprecated and turns itself off. A settings file of its own keeps it from asking on
        # its first start whether to save its history.
        folder = os.path.join(self.desktop.home, ".config", "clipit")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "clipitrc"), "w") as f:
            f.write("[rc]\nuse_copy=true\nuse_primary=false\nsave_history=false\n")
        return self.spawn_manager([require("clipit.real")], "clipit")

    clipit_saw = restored_saw

    def start_xfce4_clipman(self):
        # It keeps its settings in xfconf, on the session bus; without the settings service it
        # runs on its defaults, which restore an emptied clipboard.
        if not self.desktop.bus_address:
            self.desktop.start_session_bus()
        # It restores every target it fetched but the first one offered: a copier that offers
        # one text target would leave it nothing to restore (a program offering several text
        # forms, as GTK programs do, gets the others back).
        self.copy_targets = ("UTF8_STRING", self.CLIPMAN_TARGET)
        process = self.desktop.spawn([require("xfce4-clipman")])
        # Its restoring part starts a moment after its windows and takes CLIPBOARD_MANAGER. A
        # copy that ends before then leaves it restoring nothing, and from then on it skips
        # every other copy: it takes each change after an emptying for its own restore.
        wait_until(lambda: self.selection_owner("CLIPBOARD_MANAGER") >> CLIENT_ID_BITS in
                   self.manager_clients(process), START_TIMEOUT, "xfce4-clipman's restoring part")
        self.manager = process
        return process

    def selection_owner(self, selection):
        return int(self.desktop.run([os.environ["QN_CLIP_OWNER"], "--owner", selection]), 16)

    CLIPMAN_TARGET = "text/plain;charset=utf-8"

    def xfce4_clipman_saw(self, copier, text, timeout):
        self.restored_saw(copier, text, timeout, self.CLIPMAN_TARGET)

    def start_gpaste(self):
        # Its daemon serves its clients on the session bus; its history goes to this
        # desktop's own home.
        if not self.desktop.bus_address:
            self.desktop.start_session_bus()
        return self.spawn_manager([require(GPASTE_DAEMON)], "gpaste")

    gpaste_saw = restored_saw

    def copyq_command(self, *args):
        return subprocess.run([self.copyq] + list(args), env=self.desktop.env(),
                              capture_output=True, timeout=20)

    def start_copyq(self):
        self.copyq = require("copyq")
        process = self.desktop.spawn([self.copyq])
        wait_until(lambda: self.copyq_command("size").returncode == 0, START_TIMEOUT,
                   "copyq to start")
        return process

    def copyq_saw(self, copier, text, timeout):
        def kept():
            result = self.copyq_command("read", "0")
            return result.returncode == 0 and result.stdout == text
        wait_until(kept, timeout, "copyq to keep the copy")

    MANAGERS = {
        "xclipboard": (start_xclipboard, xclipboard_saw),
        "parcellite": (start_parcellite, parcellite_saw),
        "copyq": (start_copyq, copyq_saw),
        "diodon": (start_diodon, diodon_saw),
        "clipit": (start_clipit, clipit_saw),
        "xfce4-clipman": (start_xfce4_clipman, xfce4_clipman_saw),
        "gpaste": (start_gpaste, gpaste_saw),
    }

    # A manager may need a moment after its start before it watches: each warm-up copy is given
    # this long.
    WARM_UP_STEP = 5

    # A manager that does not watch within START_TIMEOUT of its start is started afresh: diodon
    # once never took in a warm-up copy for two minutes in a full sanitizer run.
    START_ATTEMPTS = 3

    def start_manager(self, name):
        """Starts the manager and waits until it watches the clipboard."""
        start, saw = self.MANAGERS[name]

        # The manager watches before the program starts: a copy that it takes in shows it.
        def ready():
            warm_up = b"warm-up %d" % time.monotonic_ns()
            copier = self.copy(warm_up)
            try:
                saw(self, copier, warm_up, self.WARM_UP_STEP)
                return True
            except Timeout:
                return False
            finally:
                stop(copier)
        for attempt in range(self.START_ATTEMPTS):
            process = start(self)
            try:
                wait_until(ready, START_TIMEOUT, "%s to watch the clipboard" % name, interval=0)
                break
            except Timeout:
                if attempt == self.START_ATTEMPTS - 1:
                    raise
                stop(process)
        time.sleep(PAST_THE_MOMENT)  # the warm-up copies are no longer "the same text at once"
        return saw

    def check_manager(self, name, one_shot=False):
        saw = self.start_manager(name)
        program = Program(self.desktop, settings=APPEND).start()
        program.icon()
        expected = b""
        for round_number in (1, 2):
            # The second round copies the very same text again, on purpose.
            with self.subTest(round=round_number):
                copier = self.copy(b"one copy")
                expected += b"one copy\r\n"
                program.wait_capture(expected)
                saw(self, copier, b"one copy", STEP_TIMEOUT)
                with self.subTest("after the manager took it in"):
                    program.assert_capture_stays(expected)
                stop(copier)
                with self.subTest("after the copier exited"):
                    program.assert_capture_stays(expected)
                time.sleep(PAST_THE_MOMENT)  # the next round's copy is one made on purpose
        if one_shot:
            # A one-shot copier answers one request and exits; a manager whose request that was
            # may then put back the text it held before. Nobody copied that text again.
            with self.subTest("a one-shot copier"):
                copier = self.desktop.spawn(["xclip", "-quiet", "-selection", "clipboard",
                                             "-loops", "1", "-i"], stdin=subprocess.PIPE)
                copier.stdin.write(b"one shot")
                copier.stdin.close()
                wait_until(lambda: copier.poll() is not None, STEP_TIMEOUT,
                           "the one-shot copier to end")
                time.sleep(SETTLE)  # what the manager puts back is handled: nothing to see
                program.assert_running()
                self.assertIn(program.capture(), (expected, expected + b"one shot\r\n"))
        self.assertEqual(program.end(), 0)


class ClipboardManagerTest(ClipboardManagerCase):

    def test_xclipboard(self):
        self.check_manager("xclipboard", one_shot=True)

    def test_parcellite(self):
        self.check_manager("parcellite", one_shot=True)

    def test_copyq(self):
        self.check_manager("copyq", one_shot=True)

    def test_diodon(self):
        self.check_manager("diodon")

    # A one-shot copier answers one request and exits; diodon, whose request that was, then
    # puts back the text it held before. Nobody copied that text again: it is not written again.
    def test_diodon_after_a_one_shot_copier(self):
        saw = self.start_manager("diodon")
        program = Program(self.desktop, settings=APPEND).start()
        program.icon()
        copier = self.copy(b"kept")
        program.wait_capture(b"kept\r\n")
        saw(self, copier, b"kept", STEP_TIMEOUT)
        time.sleep(PAST_THE_MOMENT)  # the one-shot copy is one made on purpose
        one_shot = self.desktop.spawn(["xclip", "-quiet", "-selection", "clipboard", "-loops", "1",
                                       "-i"], stdin=subprocess.PIPE)
        one_shot.stdin.write(b"one shot")
        one_shot.stdin.close()
        wait_until(lambda: one_shot.poll() is not None, STEP_TIMEOUT, "the one-shot copier to end")
        time.sleep(SETTLE)  # what diodon puts back is handled: nothing to see, if all is well
        capture = program.capture()
        self.assertEqual(capture.count(b"kept\r\n"), 1, capture)
        self.assertLessEqual(capture.count(b"one shot\r\n"), 1, capture)
        self.assertEqual(program.end(), 0)


class OtherClipboardManagersTest(ClipboardManagerCase):
    """The managers that run headless beside those above, with the same cases as diodon."""

    def test_xfce4_clipman(self):
        self.check_manager("xfce4-clipman", one_shot=True)

    def test_clipit(self):
        self.check_manager("clipit", one_shot=True)

    def test_gpaste(self):
        self.check_manager("gpaste", one_shot=True)


class SelectionsAndOwnersTest(DesktopTest):

    def setUp(self):
        super().setUp()
        self.program = Program(self.desktop, settings=APPEND).start()
        self.icon = self.program.icon()

    def test_the_primary_selection_never_captures(self):
        owner = self.desktop.spawn(["xclip", "-quiet", "-selection", "primary", "-i"],
                                   stdin=subprocess.PIPE)
        owner.stdin.write(b"selected, not copied")
        owner.stdin.close()
        self.program.assert_capture_stays(None)
        stop(owner)
        self.program.assert_capture_stays(None)
        self.desktop.copy(b"copied")
        self.program.wait_capture(b"copied\r\n")

    def test_a_trickling_transfer_holds_neither_the_menu_nor_the_end(self):
        trickler = self.desktop.spawn([os.environ["QN_CLIP_OWNER"], "--trickle",
                                       "UTF8_STRING=%s" % os.devnull], stdout=subprocess.PIPE)
        lines = LineReader(trickler.stdout, "the trickling owner")
        self.assertEqual(lines.readline(START_TIMEOUT), b"ready")
        lines.wait_for(b"request UTF8_STRING", STEP_TIMEOUT)
        # The program is inside a transfer that could last until its 50 s limit (ten waits of 5 s).
        self.open_tray_menu(self.icon)
        menu_shown = time.monotonic() * 1000
        self.desktop.keys("Escape")
        # The transfer goes on after the menu came: the owner is asked for more pieces.
        while True:
            line = lines.readline(STEP_TIMEOUT)
            self.assertNotEqual(line, b"done", "the transfer ended before the menu came")
            if line.startswith(b"piece ") and float(line.split()[1]) > menu_shown:
                break
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait_end(STEP_TIMEOUT), 0)
        self.assertIsNone(self.program.capture())
        self.assertIsNone(trickler.poll(), "the owner ended the transfer")

    def hostile_owner(self, *args, offer=b"x"):
        path = os.path.join(self.desktop.root, "hostile-offer")
        with open(path, "wb") as f:
            f.write(offer)
        owner = self.desktop.spawn([os.environ["QN_CLIP_OWNER"]] + list(args) +
                                   ["UTF8_STRING=%s" % path], stdout=subprocess.PIPE)
        owner.lines = LineReader(owner.stdout, "the hostile owner")
        self.assertEqual(owner.lines.readline(START_TIMEOUT), b"ready")
        return owner

    def error_box(self):
        """The application's error box: a window named after it that is not the tray icon."""
        def box():
            return [w for w in self.desktop.search("--name", "quillnest")
                    if w != self.icon and self.desktop.window_name(w) == "quillnest"]
        return wait_until(box, STEP_TIMEOUT, "the error box")[0]

    def test_a_text_over_the_cap_is_told_not_written(self):
        self.hostile_owner("--big", str(CAP + (8 << 20)))
        box = self.error_box()
        self.desktop.screenshot(self.artifact("too-large.png"))
        self.assertIsNone(self.program.capture())
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(box)])
        self.desktop.keys("Return")
        # It goes on capturing.
        self.desktop.copy(b"after the box")
        self.program.wait_capture(b"after the box\r\n")

    def test_an_announced_size_is_only_a_hint(self):
        # Room for the announced 512 MiB cannot be had under this limit; the byte that comes
        # is captured all the same.
        if os.environ.get("QN_SANITIZED") == "1":
            self.skipTest("the sanitizers' shadow memory needs more address space than the "
                          "limit leaves; the build without them runs this test")
        self.program.end()
        self.program = Program(self.desktop, settings=APPEND)
        self.program.start(command=["/bin/sh", "-c", "ulimit -v %d && exec \"$0\"" %
                                    MEMORY_LIMIT_KB, self.program.exe])
        self.icon = self.program.icon()
        owner = self.hostile_owner("--announce", str(CAP), offer=b"1")
        owner.lines.wait_for(b"piece 1", STEP_TIMEOUT)
        self.program.wait_capture(b"1\r\n")

    def form_owner(self, *args, offers=()):
        """Our owner with options, offering (target, bytes) pairs."""
        command = [os.environ["QN_CLIP_OWNER"]] + list(args)
        for index, (target, data) in enumerate(offers):
            path = os.path.join(self.desktop.root, "form-%d-%d" % (time.monotonic_ns(), index))
            with open(path, "wb") as f:
                f.write(data)
            command.append("%s=%s" % (target, path))
        owner = self.desktop.spawn(command, stdout=subprocess.PIPE)
        owner.lines = LineReader(owner.stdout, "the owner")
        self.assertEqual(owner.lines.readline(START_TIMEOUT), b"ready")
        return owner

    def test_older_text_forms_arrive_as_utf8(self):
        # "café 日本語" as compound text: Latin-1 in the right half, then JIS X 0208 there.
        compound = b"caf\xe9 \x1b$)B\xc6\xfc\xcb\xdc\xb8\xec"
        japanese = "café 日本語".encode()
        cases = [
            ("STRING only", [], ("STRING", b"caf\xe9"), "café".encode()),
            ("COMPOUND_TEXT only", [], ("COMPOUND_TEXT", compound), japanese),
            ("TEXT as COMPOUND_TEXT", ["--text-as", "COMPOUND_TEXT"], ("TEXT", compound + b" 2"),
             japanese + b" 2"),
            ("TEXT as STRING", ["--text-as", "STRING"], ("TEXT", b"caf\xe9 3"), "café 3".encode()),
            ("a charset in capitals", [], ("text/plain;charset=UTF-8", "café 4".encode()),
             "café 4".encode()),
            ("text/plain without a charset", [], ("text/plain", "café 5".encode()),
             "café 5".encode()),
            ("UTF-16", [], ("text/plain;charset=UTF-16", "\ufeffcafé 6".encode("utf-16-le")),
             "café 6".encode()),
        ]
        expected = b""
        for name, args, offer, text in cases:
            with self.subTest(name):
                owner = self.form_owner(*args, offers=[offer])
                expected += text + b"\r\n"
                self.program.wait_capture(expected)
                stop(owner)
        self.program.assert_capture_stays(expected)

    def test_slow_owners_are_waited_for(self):
        expected = b""
        for delay in (1100, 1500, 3000):
            with self.subTest(delay=delay):
                # Each answer (the targets, then the text) comes this late.
                owner = self.form_owner("--delay", str(delay),
                                        offers=[("UTF8_STRING", b"after %d ms" % delay)])
                expected += b"after %d ms\r\n" % delay
                self.program.wait_capture(expected)
                stop(owner)

    def confirm_box(self, name):
        """Waits for the error box, keeps a picture of it and closes it."""
        box = self.error_box()
        self.desktop.screenshot(self.artifact(name))
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(box)])
        self.desktop.keys("Return")

    def test_an_owner_that_never_answers_is_told_and_nothing_written(self):
        self.hostile_owner("--mute")
        self.confirm_box("no-answer.png")
        self.assertIsNone(self.program.capture())
        self.desktop.copy(b"after the box")
        self.program.wait_capture(b"after the box\r\n")

    def test_an_incremental_transfer_that_changes_format_is_told_not_written(self):
        owner = self.hostile_owner("--incr-formats")
        owner.lines.wait_for(b"request UTF8_STRING", STEP_TIMEOUT)
        self.confirm_box("incomplete.png")
        self.assertIsNone(self.program.capture())
        self.desktop.copy(b"after the box")
        self.program.wait_capture(b"after the box\r\n")

    def test_nedit_copying_latin1_is_captured_as_utf8_once(self):
        # A Motif editor: it offers CLIPBOARD as STRING alone, which is Latin-1.
        path = os.path.join(self.desktop.root, "latin1.txt")
        with open(path, "wb") as f:
            f.write(b"caf\xe9 cr\xe8me\nzweite Zeile")
        self.desktop.spawn([require("nedit"), path])
        window = wait_until(lambda: self.desktop.search("--name", "latin1.txt"), START_TIMEOUT,
                            "NEdit's window")[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
        self.desktop.keys("ctrl+a", "ctrl+c")
        expected = "café crème\r\nzweite Zeile\r\n".encode()
        self.program.wait_capture(expected)
        self.program.assert_capture_stays(expected)

    def test_a_storm_of_changes_by_an_owner_that_never_answers_is_asked_once(self):
        # Each change would otherwise be read in turn, each read waiting for the owner: the
        # menu and the end would wait for all of them.
        args = [os.environ["QN_CLIP_OWNER"], "--mute", "--reassert", "200",
                "UTF8_STRING=%s" % os.devnull]
        mute = self.desktop.spawn(args, stdout=subprocess.PIPE)
        lines = LineReader(mute.stdout, "the silent owner")
        self.assertEqual(lines.readline(START_TIMEOUT), b"ready")
        lines.wait_for(b"reasserted", STEP_TIMEOUT)
        lines.wait_for(b"request TARGETS", STEP_TIMEOUT)
        self.open_tray_menu(self.icon)
        self.desktop.keys("Escape")
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait_end(STEP_TIMEOUT), 0)
        self.assertIsNone(self.program.capture())
        requests = 1
        try:
            while True:
                if lines.readline(SETTLE).startswith(b"request "):
                    requests += 1
        except Timeout:
            pass
        self.assertLessEqual(requests, 4)


class GrowingPlainReplyTest(DesktopTest):
    """An owner whose plain reply keeps growing while the program reads it: the program stays
    live throughout, and never writes what lies past the cap.

    Each append makes the X server copy the whole reply, so the owner appends 12 MiB at a time
    and pauses as long as each append took: the server keeps serving the tray and the program
    (round trips stayed under a second), and, busy copying, it hands the reader its slices more
    slowly than the reply grows, until the reply is past the cap some seconds in."""

    STEP = 12 << 20
    LIMIT = CAP + 2 * STEP
    # A fast machine may take the reply to the cap before the menu is seen: the menu case is
    # tried afresh, since a program whose loop stood still during the read would fail each time.
    ATTEMPTS = 3

    def setUp(self):
        super().setUp()
        self.start_growing()

    def start_growing(self):
        self.program = Program(self.desktop, settings=APPEND).start()
        self.icon = self.program.icon()
        path = os.path.join(self.desktop.root, "grown-offer")
        with open(path, "wb") as f:
            f.write(b"g")
        self.grower = self.desktop.spawn(
            [os.environ["QN_CLIP_OWNER"], "--grow", "%d:%d:20" % (self.LIMIT, self.STEP),
             "UTF8_STRING=%s" % path], stdout=subprocess.PIPE)
        self.lines = LineReader(self.grower.stdout, "the growing owner")
        self.assertEqual(self.lines.readline(START_TIMEOUT), b"ready")
        self.lines.wait_for(b"request UTF8_STRING", STEP_TIMEOUT)

    def growth(self, timeout):
        """The next report of the owner: ("grown", bytes, ms) after each append, ("grew", bytes,
        ms) once it stopped."""
        words = self.lines.readline(timeout).split()
        return words[0].decode(), int(words[1]), float(words[2])

    def stopped(self):
        """The owner's size and time when it stopped growing."""
        while True:
            kind, size, at = self.growth(STEP_TIMEOUT)
            if kind == "grew":
                return size, at

    def test_the_menu_opens_while_it_grows_and_the_cap_ends_the_read(self):
        for attempt in range(self.ATTEMPTS):
            self.assertEqual(self.growth(STEP_TIMEOUT)[0], "grown")
            self.open_tray_menu(self.icon)
            menu_shown = time.monotonic() * 1000
            self.desktop.keys("Escape")
            # It grows past the cap (the program then leaves the read): the read ends there,
            # told, and nothing is written. The menu came while the read was under way.
            size, at = self.stopped()
            if at > menu_shown or attempt == self.ATTEMPTS - 1:
                break
            stop(self.grower)
            self.assertEqual(self.program.end(), 0)
            self.start_growing()
        self.assertGreater(at, menu_shown, "the read ended at %d bytes before the menu came" % size)
        self.assertGreater(size, CAP, "the program left the read before the cap")
        wait_until(lambda: [w for w in self.desktop.search("--name", "quillnest")
                            if w != self.icon and self.desktop.window_name(w) == "quillnest"],
                   STEP_TIMEOUT, "the error box")
        self.assertIsNone(self.program.capture())

    def test_sigterm_mid_transfer_ends_the_program_at_once_and_writes_nothing(self):
        # Well into the transfer.
        while True:
            kind, size, _ = self.growth(STEP_TIMEOUT)
            self.assertEqual(kind, "grown", "the read ended at %d bytes" % size)
            if size >= 8 * self.STEP:
                break
        signalled = time.monotonic()
        self.program.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.program.wait_end(STEP_TIMEOUT), 0)
        self.assertLess(time.monotonic() - signalled, 1.0)
        self.assertIsNone(self.program.capture())
        # The owner was still growing its reply when the program left it.
        self.assertLess(self.stopped()[0], self.LIMIT)


class SingleInstanceStartTest(DesktopTest):
    """Ten starts at the same instant leave exactly one instance, whatever the environment."""

    def start_ten(self, runtime_for):
        first = Program(self.desktop, settings=APPEND)
        programs = []
        envs = []
        for index in range(10):
            env = self.desktop.env()
            if not runtime_for(index):
                del env["XDG_RUNTIME_DIR"]
            envs.append(env)
        for index, env in enumerate(envs):
            program = Program(self.desktop, folder=first.folder)
            program.log = os.path.join(first.folder, "quillnest-%d.log" % index)
            programs.append(program.start(env=env))

        def settled():
            running = [p for p in programs if p.process.poll() is None]
            return running if len(running) <= 1 and self.icon_count() == len(running) else None
        try:
            running = wait_until(settled, START_TIMEOUT * 3, "nine of ten starts to end")
        except Timeout:
            raise AssertionError("still running: %d" %
                                 sum(p.process.poll() is None for p in programs))
        self.assertEqual(len(running), 1)
        for program in programs:
            if program is not running[0]:
                self.assertEqual(program.process.returncode, 0, program.log_text())
        survivor = running[0]
        survivor.icon()
        self.desktop.copy(b"only once")
        survivor.wait_capture(b"only once\r\n")
        survivor.assert_capture_stays(b"only once\r\n")
        self.assertEqual(survivor.end(), 0)

    def icon_count(self):
        return sum(1 for window in self.desktop.search("--class", "quillnest")
                   if self.desktop.window_name(window) == "quillnest")

    def test_with_a_runtime_directory(self):
        self.start_ten(lambda index: True)

    def test_without_a_runtime_directory(self):
        self.start_ten(lambda index: False)

    def test_with_and_without_a_runtime_directory(self):
        self.start_ten(lambda index: index % 2 == 0)


if __name__ == "__main__":
    unittest.main()
