"""End-to-end tests of the real program on GNOME and KDE Plasma as their users run them.

Each suite starts its desktop once (desktop_sessions: gnome-shell headless; kwin_wayland with
kded5 and plasmashell) and one program in it that appends every capture. Copies come from the
desktop's own programs (gnome-text-editor; kwrite), from mousepad, from wl-copy and from an X11
program, typed and clicked through the desktop's own input (mutter's remote desktop; KWin's fake
input); the copying program then exits, as users close their editors. Every copy is written
exactly once, and nothing that nobody copied (mutter keeping a text whose owner went, klipper
putting an older text back) is written at all.

Environment: QN_PROGRAM (the built executable), QN_WL_INPUT (the input client, for KDE).
"""

import os
import subprocess
import sys
import time
import unittest

from desktop import LineReader, Timeout, stop, wait_until
from desktop_sessions import HEIGHT, WIDTH, GnomeSession, KdeSession, require
from harness import APPEND, SETTLE, START_TIMEOUT, STEP_TIMEOUT, Program

HERE = os.path.dirname(os.path.abspath(__file__))
WL_INPUT = os.environ.get("QN_WL_INPUT", "")

JAPANESE = "日本語のテキスト\n二行目、句読点。\n三行目 ＡＢＣ".encode()
LARGE = (b"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n" * 16384)[:1 << 20]
# How long the program waits for a tray host before its registration error.
TRAY_HOST_WAIT = 60


def in_file(text):
    """The bytes one capture of `text` appends: every line ended by CR LF."""
    lines = text[:-1] if text.endswith(b"\n") else text
    return lines.replace(b"\n", b"\r\n") + b"\r\n"


class DesktopCases:
    """The cases both desktops run. A suite class sets up `session`, `input` (an input client
    answering "done" per line) and `program` (appending), and implements editor() ->
    (command, env) of the desktop's own editor and menu_attempts() -> the input that may open
    the icon's menu, place by place."""

    @classmethod
    def start_program(cls):
        cls.program = Program(cls.session, settings=APPEND).start()
        cls.addClassCleanup(lambda: cls.program.process.poll() is None and cls.program.end())
        # Ready once it captures; a copy made before it watches is not seen, so the warm-up
        # is copied again until one arrives.
        for attempt in range(START_TIMEOUT // 3):
            owner = cls.session.copy(b"ready %d" % attempt)
            try:
                wait_until(lambda: b"ready" in (cls.program.capture() or b""), 3, "a capture")
                break
            except Timeout:
                cls.program.assert_running()
            finally:
                stop(owner)
        else:
            raise AssertionError("the program captured no copy: %s" % cls.program.log_text())
        time.sleep(SETTLE)

    @classmethod
    def start_input(cls, args):
        cls.input = cls.session.spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      log=cls.session.log_path("input"))
        cls.input.lines = LineReader(cls.input.stdout, "the input client")
        if cls.input.lines.readline(START_TIMEOUT) != b"ready":
            raise AssertionError("the input client did not start")
        # Programs copy only on a seat with a keyboard.
        wait_until(lambda: "keyboard" in cls.session.run(["wayland-info"], check=False),
                   START_TIMEOUT, "a keyboard on the seat", interval=0.2)

    def setUp(self):
        self.program.assert_running()
        self.expected = self.program.capture() or b""

    def drive(self, *commands):
        for command in commands:
            self.input.stdin.write(command.encode() + b"\n")
            self.input.stdin.flush()
            answer = self.input.lines.readline(STEP_TIMEOUT)
            if answer != b"done":
                raise AssertionError("%s: %r" % (command, answer))

    def captured_once(self, text, timeout=STEP_TIMEOUT):
        """The copy of `text` was appended once, and nothing follows a moment later."""
        self.expected += in_file(text)
        self.program.wait_capture(self.expected, timeout)
        self.program.assert_capture_stays(self.expected)

    def nothing_more(self):
        self.program.assert_capture_stays(self.expected)

    def wl_copy(self, text, *options):
        owner = self.session.spawn(["wl-copy", "--foreground"] + list(options),
                                   stdin=subprocess.PIPE)
        owner.stdin.write(text)
        owner.stdin.close()
        return owner

    def copy_in_editor(self, process, text):
        """Selects all and copies in an editor that shows `text`, then quits it: one capture.
        The window takes the focus when it has come up, which nothing tells: the keys are tried
        again while no capture came."""
        for attempt in range(8):
            if process.poll() is not None:
                self.fail("the editor ended: %s" % process.returncode)
            self.drive("key ctrl+a", "key ctrl+c")
            try:
                self.program.wait_capture(self.expected + in_file(text), timeout=4)
                break
            except AssertionError:
                if attempt == 7:
                    raise
        self.expected += in_file(text)
        self.nothing_more()
        # Quit as a user would; what the desktop keeps or puts back then is nobody's copy.
        self.drive("key ctrl+q")
        try:
            process.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the editor did not quit on ctrl+q")
        self.nothing_more()

    def open_editor(self, command, env, name, text=None):
        path = os.path.join(self.session.folder(), "%s.txt" % name)
        text = text or ("%s のテキスト\nline two\n" % name).encode()
        with open(path, "wb") as f:
            f.write(text)
        self.session.give(path)
        process = self.session.spawn(command + [path], env=env,
                                     log=self.session.log_path(name))
        return process, text

    # --- the cases ----------------------------------------------------------------------

    def test_wl_copy_japanese_and_1_mib_each_once_and_nothing_when_the_copier_exits(self):
        for name, text in (("Japanese", JAPANESE), ("1 MiB", LARGE)):
            with self.subTest(name):
                owner = self.wl_copy(text)
                self.captured_once(text, timeout=STEP_TIMEOUT * 2)
                stop(owner)
                self.nothing_more()

    def test_an_x11_program_copies_then_quits(self):
        # mousepad as an X11 program, 1 MiB of Japanese lines.
        env = self.session.env(GDK_BACKEND="x11", GSETTINGS_BACKEND="memory",
                               XDG_CONFIG_HOME=self.session.folder(), WAYLAND_DISPLAY=None)
        text = (JAPANESE + b"\n") * ((1 << 20) // (len(JAPANESE) + 1))
        process, text = self.open_editor(["mousepad"], env, "mousepad-x11", text)
        self.copy_in_editor(process, text)

    def one_shot(self, attempt):
        """A copy, then a one-shot copy (its owner ends after one read); both then gone."""
        before = b"before one-shot %d" % attempt
        owner = self.wl_copy(before)
        self.captured_once(before)
        once = b"one-shot %d" % attempt
        one_shot = self.wl_copy(once, "--paste-once")
        return once, [owner, one_shot]

    def test_after_a_one_shot_copy_the_text_before_is_never_written_again(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                once, owners = self.one_shot(attempt)
                time.sleep(SETTLE)
                for owner in owners:
                    stop(owner)
                # The one-shot text at most once (see the next case), the text before never.
                found = self.program.capture()
                if found == self.expected + in_file(once):
                    self.expected = found
                self.nothing_more()

    def test_a_one_shot_copy_is_written_once(self):
        if self.one_shot_readers and not os.environ.get("QN_E2E_KNOWN_LOSSES"):
            self.skipTest(self.one_shot_readers)
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                once, owners = self.one_shot(attempt)
                self.captured_once(once)
                for owner in owners:
                    stop(owner)
                self.nothing_more()

    def test_the_same_text_copied_again_after_2_s_is_written_again(self):
        text = b"the same text twice"
        first = self.wl_copy(text)
        self.captured_once(text)
        time.sleep(max(0.0, 2.0 - SETTLE))  # 2 s after the first copy
        second = self.wl_copy(text)
        self.captured_once(text)
        stop(first)
        stop(second)
        self.nothing_more()

    def test_ten_copies_300_ms_apart_each_once(self):
        owners, texts = [], [b"quick copy %d" % i for i in range(10)]
        for text in texts:
            owners.append(self.wl_copy(text))
            time.sleep(0.3)
        self.expected += b"".join(in_file(t) for t in texts)
        self.program.wait_capture(self.expected)
        self.nothing_more()
        for owner in owners:
            stop(owner)
        self.nothing_more()

    def test_the_desktops_editor_copies_then_quits(self):
        command, env = self.editor()
        process, text = self.open_editor(command, env, os.path.basename(command[0]))
        self.copy_in_editor(process, text)

    def test_mousepad_copies_then_quits(self):
        config = self.session.folder()
        env = self.session.env(GDK_BACKEND="wayland", GSETTINGS_BACKEND="memory",
                               XDG_CONFIG_HOME=config)
        process, text = self.open_editor(["mousepad"], env, "mousepad")
        self.copy_in_editor(process, text)

    def test_the_clipboard_is_watched_the_way_the_desktop_offers(self):
        # Natively where the compositor offers clipboard control, else through Xwayland, which
        # the program says once.
        told = self.program.log_text().count("offers no clipboard control")
        self.assertEqual(told, 1 if self.through_xwayland else 0, self.program.log_text())

    def test_the_icon_is_in_the_tray_and_its_menu_opens(self):
        names = self.program_bus_names()
        wait_until(lambda: any(name + "@" in self.session.registered_items() or
                               name + "/" in self.session.registered_items()
                               for name in names + ["StatusNotifierItem-%d-" % self.program.process.pid]),
                   STEP_TIMEOUT, "the icon at the desktop's watcher")
        # The menu opens when the host asks the program for it (only the program offers a
        # menu here); where the host shows the icon is found as a user would, trying each
        # place in turn.
        monitor = self.session.watch_bus("type='method_call',interface='com.canonical.dbusmenu'")
        try:
            for commands in self.menu_attempts():
                self.drive(*commands)
                try:
                    while b"member=AboutToShow" not in monitor.lines.readline(0.8):
                        pass
                except Timeout:
                    self.drive("key Escape")
                    continue
                time.sleep(0.5)
                self.drive("key Escape")
                self.program.assert_running()
                return
            self.fail("no place in the tray opened the program's menu; the desktop said: %s"
                      % self.session.log_tail(self.session.name_of_shell))
        finally:
            stop(monitor)

    def program_bus_names(self):
        """The program's unique names on the session bus."""
        names = self.session.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                  "--object-path", "/org/freedesktop/DBus", "--method",
                                  "org.freedesktop.DBus.ListNames"])
        return [name for name in names.strip("()[],\n").replace("'", "").split(", ")
                if name.startswith(":") and self.bus_pid(name) == self.program.process.pid]

    def bus_pid(self, name):
        try:
            return self.session.bus_pid(name)
        except AssertionError:
            return None


class GnomeTest(DesktopCases, unittest.TestCase):
    """GNOME with the AppIndicator extension; beside it a GNOME without, where the program
    waits for a tray host and gives up (started first, so that its wait runs meanwhile)."""

    through_xwayland = True
    one_shot_readers = None

    @classmethod
    def setUpClass(cls):
        require("gnome-text-editor", "mousepad", "wl-copy", "xclip", "xdotool", "dbus-monitor",
                "wayland-info")
        cls.bare = GnomeSession(extension=False)
        cls.addClassCleanup(cls.bare.close)
        cls.trayless = Program(cls.bare, settings=APPEND).start()
        cls.trayless_started = time.monotonic()
        cls.session = GnomeSession(extension=True)
        cls.addClassCleanup(cls.session.close)
        cls.start_input([sys.executable, os.path.join(HERE, "gnome_input.py")])
        # The shell starts in its overview, which holds the keyboard focus: windows that come
        # up (a copier's) get none until it is left.
        cls.drive(cls, "key Escape")
        cls.start_program()

    def menu_attempts(self):
        # The top bar by keyboard, as GNOME offers it: ctrl+alt+Tab focuses the bar, the arrow
        # keys go from button to button, space opens a button's menu.
        # Each try starts afresh: a closed menu may leave the focus elsewhere.
        for buttons in range(8):
            yield (["key Escape", "key ctrl+alt+Tab", "wait 700"] +
                   ["key Right", "wait 100"] * buttons + ["key space"])

    def test_a_windowless_x11_copier_copies_then_exits(self):
        owner = self.session.spawn(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                   stdin=subprocess.PIPE)
        owner.stdin.write(JAPANESE)
        owner.stdin.close()
        self.captured_once(JAPANESE)
        stop(owner)
        self.nothing_more()

    def editor(self):
        return (["gnome-text-editor", "--standalone", "--ignore-session"],
                self.session.env(GSETTINGS_BACKEND="memory"))

    def test_without_the_extension_registration_error_after_the_wait_and_exit_code_1(self):
        program, session = self.trayless, self.bare

        def box():
            program.assert_running()
            out = session.run(["xdotool", "search", "--onlyvisible", "--name", "^quillnest$"],
                              check=False)
            return out.split()
        left = TRAY_HOST_WAIT - (time.monotonic() - self.trayless_started)
        window = wait_until(box, left + START_TIMEOUT, "the registration error")[0]
        self.assertGreater(time.monotonic() - self.trayless_started, TRAY_HOST_WAIT - 1)
        # The box's caption is the application's title; Return dismisses it.
        session.run(["xdotool", "windowactivate", "--sync", window, "key", "Return"])
        self.assertEqual(program.wait_end(), 1)


class KdeTest(DesktopCases, unittest.TestCase):
    """KDE Plasma: the program natively (clipboard control), klipper in plasmashell's tray."""

    through_xwayland = False
    # Known loss, left out of the default run (QN_E2E_KNOWN_LOSSES=1 runs it): klipper reads
    # every new offer at once, and a one-shot owner answers one read only. On a loaded machine
    # klipper's read comes first (3 of 3 tries on 2 cores, and under the sanitizers): the owner
    # is gone before the program reads (looked at once: klipper's history held an empty entry,
    # the clipboard was empty). No rule of ours can bring that text back.
    one_shot_readers = ("klipper may read a one-shot copy first, and then the program never "
                        "gets it (QN_E2E_KNOWN_LOSSES=1 runs this case)")

    @classmethod
    def setUpClass(cls):
        require("kwrite", "mousepad", "wl-copy", "dbus-monitor", "wayland-info")
        if not WL_INPUT or not os.path.exists(WL_INPUT):
            raise AssertionError("QN_WL_INPUT does not name the input client")
        cls.session = KdeSession()
        cls.addClassCleanup(cls.session.close)
        cls.start_input([WL_INPUT])
        cls.start_program()

    def menu_attempts(self):
        # A right click along the bottom panel, from the clock leftwards over the tray.
        for x in range(WIDTH - 60, WIDTH // 2, -12):
            yield ["rclick %d %d" % (x, HEIGHT - 22)]

    def editor(self):
        return ["kwrite"], self.session.env(QT_QPA_PLATFORM="wayland")


if __name__ == "__main__":
    unittest.main()
