"""The end-to-end harness shared by the X11, Wayland and Wine suites.

How a suite uses it: make a session (desktop.Desktop, wayland_session.WaylandSession, or the Wine
suite's WineDesktop), then Program(session, settings=...).start(); wait for what it writes with
wait_capture(expected) (exact bytes), check that nothing more comes with
assert_capture_stays(expected), and end it with end() (a signal) or wait_end(). A session plugs in
with program_folder(), give(path), program_command(exe), env() and spawn(). Capture cases that
every session runs come from CaptureCases: mix it into a TestCase and implement start_capturing()
and copy(data, mime_type). GNOME and KDE Plasma sessions: desktop_sessions.GnomeSession and
KdeSession.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from desktop import Timeout, stop, wait_until

# Generous: the sanitizer build starts slowly and CI machines are shared.
START_TIMEOUT = 60
STEP_TIMEOUT = 30
# How long a negative check ("nothing more is written") waits: the program handles a change in
# milliseconds, under the sanitizers in a few hundred.
SETTLE = 1.0
# Longer than the moment within which another owner offering the same text counts as a
# clipboard manager keeping it, not as a new copy.
SAME_TEXT_AGAIN = 1.6

# Capture at once and append, never open the file afterwards.
APPEND = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=1\n"
# Capture at once and overwrite: the file holds exactly the last capture, so an empty text (an
# empty file) is told apart from no capture at all (the file as it was).
OVERWRITE = APPEND.replace("File2=1", "File2=2")

ARTIFACTS = os.environ.get("QN_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "qn-e2e")


def read_settings(path):
    """The settings file as {(section, key): value}, names as the file spells them."""
    settings, section = {}, None
    with open(path, "rb") as f:
        for raw in f.read().decode().splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line and section:
                key, value = line.split("=", 1)
                settings[(section, key)] = value
    return settings


def difference(expected, found):
    """A short account of how `found` differs from `expected`: lengths, first differing offset."""
    if found is None:
        return "no capture file (expected %d bytes)" % len(expected)
    offset = next((i for i, (a, b) in enumerate(zip(expected, found)) if a != b),
                  min(len(expected), len(found)))
    return "expected %d bytes, found %d; first difference at offset %d: expected %r, found %r" % (
        len(expected), len(found), offset, expected[offset:offset + 40], found[offset:offset + 40])


def read_file(path):
    """A file's bytes, or None when there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def wait_file(path, expected, timeout=STEP_TIMEOUT, program=None):
    """Waits until the file holds exactly `expected` while `program` (if given) runs; returns it.
    On timeout the failure tells how the file differs."""
    def equal():
        if program:
            program.assert_running()
        try:
            if os.path.getsize(path) != len(expected):
                return False
        except OSError:
            return False
        return read_file(path) == expected
    try:
        wait_until(equal, timeout, path)
    except Timeout:
        raise AssertionError("%s after %.0f s: %s%s" % (
            path, timeout, difference(expected, read_file(path)),
            "; the program said: " + program.log_text()[-2000:] if program else ""))
    return expected


class Program:
    """A copy of the built program in a folder of its own (its settings and default capture file
    live beside it), run in a session."""

    def __init__(self, session, folder=None, settings=None):
        self.session = session
        self.desktop = session  # the X11 suites' name for it
        self.folder = folder or session.program_folder()
        built = session.built_program
        if not built or not os.path.exists(built):
            raise AssertionError("the built program is missing: %r" % built)
        self.exe = os.path.join(self.folder, os.path.basename(built))
        if not os.path.exists(self.exe):
            shutil.copy2(built, self.exe)
            session.give(self.exe)
        self.capture_path = os.path.join(self.folder, "quillnest.txt")
        self.settings_path = os.path.join(self.folder, "quillnest.ini")
        self.log = os.path.join(self.folder, "quillnest.log")
        if settings is not None:
            with open(self.settings_path, "wb") as f:
                f.write(settings.encode())
            session.give(self.settings_path)
        self.process = None

    def start(self, env=None, command=None):
        """Starts it in the session; env and command replace the session's own."""
        self.process = self.session.spawn(command or self.session.program_command(self.exe),
                                          log=self.log, cwd=self.folder,
                                          env=env or self.session.env())
        return self

    def assert_running(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended (%d): %s" % (self.process.returncode,
                                                                 self.log_text()))

    def end(self, sig=signal.SIGTERM, timeout=STEP_TIMEOUT):
        """Sends a signal and waits for the end; the exit code."""
        self.process.send_signal(sig)
        return self.wait_end(timeout)

    def wait_end(self, timeout=STEP_TIMEOUT):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("the program did not end: %s" % self.log_text())
        if code not in (0, 1):
            # Crashed or a sanitizer objected: show what it said.
            print("the program ended with %d:\n%s" % (code, self.log_text()))
        return code

    def log_text(self):
        try:
            with open(self.log, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def capture(self):
        """The capture file's bytes, or None when there is none."""
        return read_file(self.capture_path)

    def wait_capture(self, expected, timeout=STEP_TIMEOUT):
        """Waits until the capture file holds exactly `expected`; returns it."""
        return wait_file(self.capture_path, expected, timeout, self)

    def assert_capture_stays(self, expected):
        """After the settle time the program still runs and the file still holds `expected`
        (None: there is no capture file)."""
        time.sleep(SETTLE)
        self.assert_running()
        found = self.capture()
        if found != expected:
            raise AssertionError("capture file changed: %s" % (
                difference(expected, found) if expected is not None else
                "expected none, found %d bytes" % len(found)))

    def settings(self):
        return read_settings(self.settings_path)

    # --- the program's windows on an X display (the X11 desktop) ------------------------------

    MAIN_CAPTION = "Quillnest v1.10"

    def icon(self, timeout=START_TIMEOUT):
        """The tray icon's window (named after the application)."""
        def find():
            self.assert_running()
            for window in self.session.search("--class", "quillnest"):
                if self.session.window_name(window) == "quillnest":
                    return window
            return None
        return wait_until(find, timeout, "the tray icon")

    def main_window(self, timeout=STEP_TIMEOUT):
        return self.session.find_window(self.MAIN_CAPTION, timeout)

    def main_window_visible(self):
        return any(self.session.window_name(w) == self.MAIN_CAPTION
                   for w in self.session.search("--name", self.MAIN_CAPTION))


def copy_same_text_from_two_programs(test, program, copy, expected=b""):
    """The same text copied on purpose from two programs, 0.3 s and 1.5 s apart, neither gone
    when the next copies: each copy is one capture. `copy(data)` starts a program that keeps the
    selection until stopped; `expected` is what the file holds before. Returns what it holds
    after."""
    for gap in (0.3, 1.5):
        with test.subTest(gap=gap):
            text = b"same text %.1f" % gap
            first = copy(text)
            expected += text + b"\r\n"
            program.wait_capture(expected)
            time.sleep(max(0.0, gap - 0.05))  # the gap under test
            second = copy(text)
            expected += text + b"\r\n"
            program.wait_capture(expected)
            program.assert_capture_stays(expected)
            stop(first)
            stop(second)
    return expected


LINE = b"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789\n"


class CaptureCases:
    """The capture cases every session runs, in one program that captures at once and
    overwrites (the file holds exactly the last capture). A session implements:

    start_capturing(settings) -> a started Program, ready to see copies;
    copy(data, mime_type=None) -> copies bytes (as text unless a type is named);
    in_file(text) -> the bytes the file holds for UTF-8 `text`, or None where the session cannot
    carry it (the case is then skipped); by default the bytes themselves.
    """

    # The large text's size; a session whose clipboard is slower may use less.
    large_size = 20 * 1024 * 1024

    def in_file(self, text):
        return text

    def test_text_is_written_byte_for_byte_with_crlf_line_ends(self):
        program = self.start_capturing(OVERWRITE)
        large = LINE * (self.large_size // len(LINE))
        png = b"\x89PNG\r\n\x1a\n" + bytes(range(256))
        # (case, bytes copied, their type (None: text), the file's bytes; None: unchanged)
        cases = [
            ("LF, no final line end", b"one\ntwo", None, b"one\r\ntwo\r\n"),
            ("CR", b"three\rfour\r", None, b"three\r\nfour\r\n"),
            ("CR LF", b"five\r\nsix\r\n", None, b"five\r\nsix\r\n"),
            ("contents without text write nothing", png, "image/png", None),
            ("accented Latin", "café\nnaïve".encode(), None, "café\r\nnaïve\r\n".encode()),
            ("Japanese", "日本語のテキスト\n二行目".encode(), None,
             "日本語のテキスト\r\n二行目\r\n".encode()),
            ("invalid UTF-8", b"\xff\xfe\x80 not utf-8 \xc3\x28\n", None,
             b"\xff\xfe\x80 not utf-8 \xc3\x28\r\n"),
            ("an empty text empties the file", b"", None, b""),
            ("a large text arrives whole", large, None, large.replace(b"\n", b"\r\n")),
        ]
        for name, data, mime_type, written in cases:
            with self.subTest(name):
                if written is None:
                    before = program.capture()
                    self.copy(data, mime_type)
                    program.assert_capture_stays(before)
                    continue
                expected = self.in_file(written)
                if expected is None:
                    self.skipTest("this session cannot carry the text")
                self.copy(data, mime_type)
                program.wait_capture(expected, timeout=120 if data is large else STEP_TIMEOUT)

    def test_an_empty_text_appends_nothing(self):
        program = self.start_capturing(APPEND)
        self.copy(b"first\n")
        program.wait_capture(self.in_file(b"first\r\n"))
        self.copy(b"")
        program.assert_capture_stays(self.in_file(b"first\r\n"))
        # The next copy lands right after the first: the empty one added no line.
        self.copy(b"second")
        program.wait_capture(self.in_file(b"first\r\nsecond\r\n"))
