"""End-to-end tests of the Windows program under Wine on a private X desktop (Xvfb + trayer).

Wine draws the program's windows and its notification icon on the private display and hands
the display's clipboard to the program as Windows' own clipboard, so the same X clients
(xclip, xdotool) drive it as drive the Linux program.

Environment: QN_WINDOWS_PROGRAM (the built quillnest.exe), QN_WINE_HELPER (our small Windows
program that acts from inside Windows: WineHelper.cpp), QN_WINE (the wine64 loader),
QN_ARTIFACTS (where screenshots go; optional), WINEPREFIX (the run's prefix; without it the
module makes one). One Wine prefix serves the whole run; each
test ends every Wine process of it (wineserver -k), because Wine's desktop process belongs to
the display that started it.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import Desktop, wait_until  # noqa: E402
from harness import (APPEND, ARTIFACTS, OVERWRITE, SETTLE, STEP_TIMEOUT,  # noqa: E402
                     CaptureCases, Program, wait_file)

PROGRAM = os.environ.get("QN_WINDOWS_PROGRAM", "")
HELPER = os.environ.get("QN_WINE_HELPER", "")
WINE = os.environ.get("QN_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")

MAIN_CAPTION = Program.MAIN_CAPTION
# Wine starts a program more slowly than the Linux build starts.
START_TIMEOUT = 90
# Settings files as Windows writes them.
AUTO_CAPTURE = APPEND.replace("\n", "\r\n")
OVERWRITE = OVERWRITE.replace("\n", "\r\n")
SHOW_AND_ASK = "[Ope]\r\nFormOpen=1\r\nFile1=0\r\nSee=0\r\nOpen=0\r\nFile2=0\r\n"
CHOOSE_NAME = "[Ope]\r\nFormOpen=0\r\nFile1=1\r\nSee=0\r\nOpen=0\r\nFile2=1\r\n"
OPEN_AFTER = "[Ope]\r\nFormOpen=0\r\nFile1=0\r\nSee=0\r\nOpen=1\r\nFile2=1\r\n"
EXCLUDED = "ExcludeClipboardContentFromMonitorProcessing"

X11_DRIVER = r"HKCU\Software\Wine\X11 Driver"

_prefix = None
_own_prefix = False
_managed = None


def setUpModule():
    global _prefix
    for tool in (WINE, WINESERVER):
        if not os.path.exists(tool):
            raise AssertionError("%s is missing (scripts/install-deps.sh installs Wine)" % tool)
    if not PROGRAM or not os.path.exists(PROGRAM):
        raise AssertionError("QN_WINDOWS_PROGRAM does not name the built quillnest.exe")
    if not HELPER or not os.path.exists(HELPER):
        raise AssertionError("QN_WINE_HELPER does not name the built qn_wine_helper.exe")
    global _own_prefix
    # The run's prefix when there is one (scripts/test-windows.sh makes it), else one of ours.
    _prefix = os.environ.get("WINEPREFIX") or ""
    _own_prefix = not _prefix
    if _own_prefix:
        _prefix = tempfile.mkdtemp(prefix="qn-wine-e2e-")
    env = wine_env()
    env.pop("DISPLAY", None)
    if _own_prefix:
        subprocess.run([WINE, "wineboot", "-i"], env=env, capture_output=True, timeout=300,
                       check=True)
    subprocess.run([WINESERVER, "-w"], env=env, timeout=120)


def tearDownModule():
    if _prefix:
        subprocess.run([WINESERVER, "-k"], env=wine_env(), capture_output=True, timeout=60)
        if _own_prefix:
            shutil.rmtree(_prefix, ignore_errors=True)


def tell_wine_of_window_manager(present):
    """Wine's X driver hands its windows to a window manager unless told there is none; then
    every hide of a shown window waits 2 s for the manager's answer that never comes."""
    global _managed
    if _managed == present:
        return
    env = wine_env()
    env.pop("DISPLAY", None)
    subprocess.run([WINE, "reg", "add", X11_DRIVER, "/v", "Managed", "/t", "REG_SZ", "/d",
                    "Y" if present else "N", "/f"], env=env, capture_output=True, timeout=120,
                   check=True)
    subprocess.run([WINESERVER, "-w"], env=env, timeout=120)
    _managed = present


def wine_env(base=None):
    env = dict(base or os.environ)
    env.update(WINEPREFIX=_prefix or "", WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d")
    return env


class WineDesktop(Desktop):
    """A private X desktop whose programs run in the run's Wine prefix; the program under test
    is quillnest.exe, run by Wine."""

    built_program = PROGRAM

    def env(self, **extra):
        return wine_env(super().env(**extra))

    def program_command(self, exe):
        return [WINE, exe]


class WineDesktopTest(unittest.TestCase):
    # No window manager: under openbox the icon Wine 8 docks in trayer stays blank and takes no
    # clicks (seen on these machines); trayer alone docks and draws it.
    window_manager = None

    def setUp(self):
        # Wine's desktop process of an earlier run belongs to another display.
        subprocess.run([WINESERVER, "-k"], env=wine_env(), capture_output=True, timeout=60)
        # No window manager by default: under openbox the icon Wine 8 docks in trayer stays blank
        # and takes no clicks (seen on these machines); trayer alone docks and draws it. Wine
        # waits for a window manager's answer at every hide unless it is told there is none.
        tell_wine_of_window_manager(self.window_manager is not None)
        self.desktop = WineDesktop(tray=True, wm=self.window_manager)
        self.addCleanup(self.desktop.close)
        # Before the display goes: every Wine process of the prefix, the program's included.
        self.addCleanup(lambda: subprocess.run([WINESERVER, "-k"], env=wine_env(),
                                               capture_output=True, timeout=60))

    def icon(self, program, timeout=START_TIMEOUT):
        """The icon Wine docked in trayer's panel: (x, y, width, height) on the screen."""
        def found():
            program.assert_running()
            return self.docked_icon()
        return wait_until(found, timeout, "the notification icon in the tray")

    def docked_icon(self):
        for panel in self.desktop.search("--class", "trayer"):
            if self.desktop.window_name(panel) != "panel":
                continue
            px, py, pw, ph = self.desktop.window_geometry(panel)
            for window in self.desktop.search("--name", ""):
                if window == panel:
                    continue
                try:
                    x, y, w, h = self.desktop.window_geometry(window)
                except AssertionError:
                    continue  # gone meanwhile
                inside = px <= x and x + w <= px + pw and py <= y and y + h <= py + ph
                if inside and 8 <= w <= 64 and 8 <= h <= 64:
                    return (x, y, w, h)
        return None

    def icon_picture(self, icon):
        x, y, w, h = icon
        return self.screen_pixels(x, y, w, h)

    def screen_pixels(self, x, y, w, h):
        result = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                                 "-depth", "8", "rgb:-"], env=self.desktop.env(),
                                capture_output=True, timeout=30)
        return result.stdout

    def open_menu(self, icon):
        """Right-clicks the icon; the menu's geometry once it shows."""
        x, y, w, h = icon
        before = set(self.desktop.search("--name", ""))
        self.desktop.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "3"])

        def menu():
            for window in set(self.desktop.search("--name", "")) - before:
                try:
                    geometry = self.desktop.window_geometry(window)
                except AssertionError:
                    continue
                if geometry[3] > 60:
                    return (window,) + geometry
            return None
        return wait_until(menu, STEP_TIMEOUT, "the tray menu")

    def menu_rows(self, menu, at_least=7):
        """The vertical centres of the menu's items, top to bottom, found in its picture: bands
        of rows holding dark (text, also greyed text) pixels; the frame and the separator are
        bands too thin for text. Waits until `at_least` show: Wine paints the items after the
        menu window maps."""
        _, x, y, w, h = menu

        def rows():
            data = self.screen_pixels(x, y, w, h)
            if len(data) < w * h * 3:
                return None
            bands, start = [], None
            for row in range(h):
                line = data[row * w * 3:(row + 1) * w * 3]
                # Text only: the frame's columns at both sides are left out.
                dark = any(sum(line[i:i + 3]) < 450 for i in range(12 * 3, (w - 12) * 3, 3))
                if dark and start is None:
                    start = row
                elif not dark and start is not None:
                    bands.append((start, row))
                    start = None
            found = [y + (a + b) // 2 for a, b in bands if b - a >= 6]
            return found if len(found) >= at_least else None
        return wait_until(rows, STEP_TIMEOUT, "%d items in the menu's picture" % at_least)

    def choose_from_end(self, icon, steps_up):
        """Opens the tray menu and clicks the item `steps_up` places above its last."""
        menu = self.open_menu(icon)
        rows = self.menu_rows(menu)
        _, x, _, w, _ = menu
        self.desktop.run(["xdotool", "mousemove", str(x + w // 2), str(rows[-1 - steps_up]),
                          "click", "1", "mousemove", "0", str(self.desktop.height - 1)])
        wait_until(lambda: menu[0] not in self.desktop.search("--name", ""), STEP_TIMEOUT,
                   "the menu to close")

    def menu_glyphs(self, menu):
        """How many different glyph pictures the open menu shows: its picture cut into dark
        blobs between blank columns, row band by row band. Text drawn in a font that lacks it
        shows as one box, again and again."""
        _, x, y, w, h = menu
        data = self.screen_pixels(x, y, w, h)

        def dark(row, column):
            i = (row * w + column) * 3
            return sum(data[i:i + 3]) < 450
        shapes, band = set(), []
        for row in range(h + 1):
            if row < h and any(dark(row, c) for c in range(12, w - 12)):
                band.append(row)
                continue
            if len(band) >= 6:
                blob = []
                for column in range(12, w - 12):
                    bits = tuple(dark(r, column) for r in band)
                    if any(bits):
                        blob.append(bits)
                    elif blob:
                        shapes.add(tuple(blob))
                        blob = []
            band = []
        return len(shapes)

    def artifact(self, name):
        return os.path.join(ARTIFACTS, name)

    def helper(self, *args, check=True, timeout=STEP_TIMEOUT + 10):
        """Runs our Windows helper on the test's display; its exit code (checked unless told)."""
        result = subprocess.run([WINE, HELPER] + list(args), env=self.desktop.env(),
                                capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError("helper %s: exit %d: %s" % (
                " ".join(args), result.returncode,
                (result.stdout + result.stderr).decode(errors="replace")))
        return result

    def click(self, window_class, caption):
        """Presses the button whose caption starts with `caption` by BM_CLICK."""
        self.helper("click", window_class, caption.encode().hex())

    def hold(self, path, milliseconds, *how):
        """Our helper holds the file as a scanner does (no FILE_SHARE_DELETE), or ("writer") as
        another instance writing it does, from now on."""
        holder = subprocess.Popen([WINE, HELPER, "hold", "Z:" + path.replace("/", "\\"),
                                   str(milliseconds)] + list(how), env=self.desktop.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait, 30)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), b"held")
        return holder

    def key_to(self, name, key):
        """Types a key into the X window whose name ends with `name` (no window manager gives
        it the keyboard: the test does)."""
        window = wait_until(lambda: [w for w in self.desktop.search("--name", name)
                                     if self.desktop.window_name(w).endswith(name)],
                            STEP_TIMEOUT, "the window %r" % name)[0]
        self.desktop.run(["xdotool", "windowfocus", str(window), "sleep", "0.2", "key", key])

    def copy_ansi(self, data, *marks):
        """Copies bytes as CF_TEXT, as an ANSI Windows program does."""
        self.helper("copy-ansi", data.hex() or "", *marks)

    def explorers(self):
        """The Unix processes of this prefix's Wine desktop process (explorer.exe)."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    mine = ("WINEPREFIX=%s" % _prefix).encode() in f.read().split(b"\0")
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read()
            except OSError:
                continue
            if mine and b"explorer.exe" in command:
                found.append(int(pid))
        return found

    def check_x_copy_kept_over_an_explorer_restart(self, before, after):
        """Explorer killed and started again (Wine's desktop process, which holds the bridge
        between the X clipboard and Windows'): the new one takes the unchanged X copy over with
        a window of its own; that is no copy. A copy after it is written once. (The program
        stays on the desktop it started on, which under Wine keeps no notification area: its
        icon cannot come back there. The stand-in for a new task bar checks the icon.)"""
        program = Program(self.desktop, settings=AUTO_CAPTURE).start()
        self.icon(program)
        self.desktop.copy(before.encode())
        expected = self.in_code_page(before)
        program.wait_capture(expected)
        owner = self.helper("clipboard-owner").stdout.strip()

        # Killed as from a terminal: ended the Windows way (taskkill), Wine starts no other
        # Explorer on that desktop. Started again as a user does.
        for pid in self.explorers():
            os.kill(pid, signal.SIGKILL)
        wait_until(lambda: not self.explorers(), STEP_TIMEOUT, "Explorer to end")
        # Wine lets the dead desktop go about a second after its process ended; a Wine program
        # started before that is put on it, and no Explorer can start there again (measured:
        # 0.3 s fails, 1 s holds).
        time.sleep(2)
        def taken_over():
            # Started again if it ended at once (a desktop Wine had not let go yet).
            if not self.explorers():
                self.desktop.spawn([WINE, "explorer.exe", "/desktop"])
            return self.helper("clipboard-owner").stdout.strip() not in (owner, b"0")
        wait_until(taken_over, STEP_TIMEOUT, "a new Explorer to take the clipboard over",
                   interval=1)
        program.assert_capture_stays(expected)

        self.desktop.copy(after.encode())
        expected += self.in_code_page(after)
        program.wait_capture(expected)
        program.assert_capture_stays(expected)

    def in_code_page(self, text):
        return (text + "\r\n").encode("cp" + self.helper("acp").stdout.decode().strip())

    def check_copies_of_a_program_that_sleeps(self):
        """Copies from a program that sleeps between them and takes no messages meanwhile:
        200 ms apart, each is written once; back to back, none twice and the last one always.
        A copier whose window owns the clipboard cannot be read under Wine until it ends (Wine
        asks the owner's window, which does not answer, at every opening of the clipboard): only
        its last copy can be written."""
        program = Program(self.desktop, settings=AUTO_CAPTURE).start()
        self.icon(program)
        written = b""
        for run, (pause, how) in enumerate([(200, ()), (0, ()), (200, ("window",))]):
            with self.subTest(pause=pause, how=how):
                prefix = "np%d" % run
                self.helper("copy-many", "10", str(pause), prefix, *how, timeout=60)
                last = b"%s-9\r\n" % prefix.encode()
                wait_until(lambda: (program.capture() or b"").endswith(last), STEP_TIMEOUT,
                           "the last copy of %s" % prefix)
                program.assert_capture_stays(program.capture())
                lines = program.capture()[len(written):].split(b"\r\n")[:-1]
                numbers = [int(line.rsplit(b"-", 1)[1]) for line in lines]
                if pause and not how:
                    self.assertEqual(numbers, list(range(10)))
                self.assertEqual(numbers, sorted(set(numbers)), "a copy written twice")
                written = program.capture()


class WineCaptureTest(CaptureCases, WineDesktopTest):
    # About 1 MiB: Wine hands the X selection over more slowly than the Linux build reads it.
    large_size = 1024 * 1024

    def start_capturing(self, settings):
        program = Program(self.desktop, settings=settings.replace("\n", "\r\n")).start()
        self.icon(program)
        # Text is written in the system's code page (this run's: 1252 unless told).
        self.code_page = "cp" + self.helper("acp").stdout.decode().strip()
        return program

    def copy(self, data, mime_type=None):
        return self.desktop.copy(data, mime_type)

    def in_file(self, text):
        try:
            return text.decode("utf-8").encode(self.code_page)
        except UnicodeError:
            return None  # not text this code page holds

    def test_overwrite_waits_for_a_brief_holder_and_reports_a_lasting_one(self):
        program = Program(self.desktop, settings=OVERWRITE)
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        # A temporary of an ended run goes at the next overwrite.
        stale = program.capture_path + ".999999-1.tmp"
        with open(stale, "wb") as f:
            f.write(b"left by a run that ended")
        program.start()
        self.icon(program)

        holder = self.hold(program.capture_path, 300)
        self.desktop.copy(b"new")
        program.wait_capture(b"new\r\n")
        holder.wait(STEP_TIMEOUT)
        self.assertFalse(os.path.exists(stale))

        self.hold(program.capture_path, 0)
        self.desktop.copy(b"newer")
        # The error box, captioned with the application's title.
        box = self.desktop.find_window("quillnest", STEP_TIMEOUT)
        self.desktop.screenshot(self.artifact("wine-file-held.png"), box)
        self.assertEqual(program.capture(), b"new\r\n")
        self.assertEqual([n for n in os.listdir(program.folder) if n.endswith(".tmp")], [])

        # Ending from the tray closes the box; the program ends.
        self.choose_from_end(self.icon(program), 0)
        self.assertEqual(program.wait_end(STEP_TIMEOUT), 0)

    def test_copies_of_a_program_that_sleeps_are_each_written_once(self):
        self.check_copies_of_a_program_that_sleeps()

    def test_a_second_writer_is_waited_for_then_the_file_is_busy(self):
        """The contract of the Linux build: another writer (an instance in another session) is
        waited for up to 2 s, then the file is reported busy."""
        program = Program(self.desktop, settings=AUTO_CAPTURE)
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        program.start()
        self.icon(program)

        writer = self.hold(program.capture_path, 700, "writer")
        self.desktop.copy(b"after the writer")
        program.wait_capture(b"old\r\nafter the writer\r\n")
        writer.wait(STEP_TIMEOUT)

        self.hold(program.capture_path, 0, "writer")
        self.desktop.copy(b"never written")
        box = self.helper("box-text", "#32770").stdout.split()
        message = "".join(bytes.fromhex(line.decode()).decode() for line in box)
        self.assertIn("ファイルは別のプログラムが書き込み中です", message)
        self.assertIn("ファイルは元のままです", message)
        self.assertEqual(program.capture(), b"old\r\nafter the writer\r\n")
        self.helper("close", "#32770")
        program.assert_running()

    def test_open_after_opens_the_file_with_its_associated_program(self):
        program = Program(self.desktop, settings=OPEN_AFTER).start()
        self.icon(program)
        self.desktop.copy(b"to be opened")
        program.wait_capture(b"to be opened\r\n")
        # Wine's own association for .txt: its Notepad, titled after the file.
        wait_until(lambda: [w for w in self.desktop.search("--name", "quillnest")
                            if "Notepad" in self.desktop.window_name(w)],
                   STEP_TIMEOUT, "Notepad with the capture file")

    def test_ending_from_the_tray_closes_the_save_dialog_and_writes_nothing(self):
        program = Program(self.desktop, settings=CHOOSE_NAME).start()
        icon = self.icon(program)
        before = set(self.desktop.search("--name", ""))
        self.desktop.copy(b"never written")
        # The dialog itself, not the first new window (the task-bar window shows before it).
        wait_until(lambda: [w for w in set(self.desktop.search("--name", "")) - before
                            if self.desktop.window_geometry(w)[3] > 60], STEP_TIMEOUT,
                   "the save dialog")
        self.choose_from_end(icon, 0)
        self.assertEqual(program.wait_end(STEP_TIMEOUT), 0)
        self.assertEqual([n for n in os.listdir(program.folder) if n.endswith(".txt")], [])


class WineLifetimeTest(WineDesktopTest):

    def test_pause_menu_settings_and_a_second_start(self):
        program = Program(self.desktop, settings=AUTO_CAPTURE).start()
        icon = self.icon(program)
        running_picture = self.icon_picture(icon)
        self.desktop.copy(b"before the pause")
        program.wait_capture(b"before the pause\r\n")

        # The menu, kept as a picture; a click elsewhere closes it. Its captions show as text,
        # not as boxes, also on a Western system, whose menu font lacks Japanese.
        menu = self.open_menu(icon)
        self.menu_rows(menu)
        self.desktop.screenshot(self.artifact("wine-tray-menu.png"))
        if self.helper("acp").stdout.strip() == b"1252":
            self.helper("menu-font-lacks", "監視の一時停止".encode().hex())
        self.assertGreater(self.menu_glyphs(menu), 20)
        self.desktop.run(["xdotool", "mousemove", "300", "500", "click", "1"])
        wait_until(lambda: menu[0] not in self.desktop.search("--name", ""), STEP_TIMEOUT,
                   "the menu to close")

        # A second start finds the first and ends quietly.
        second = Program(self.desktop, folder=program.folder).start()
        self.assertEqual(second.wait_end(START_TIMEOUT), 0)
        program.assert_running()

        # Pause: the picture changes and copies are not written.
        self.choose_from_end(icon, 2)
        wait_until(lambda: self.icon_picture(icon) != running_picture, STEP_TIMEOUT,
                   "the paused picture")
        self.desktop.copy(b"while paused")
        program.assert_capture_stays(b"before the pause\r\n")

        # The main window, kept as a picture.
        self.choose_from_end(icon, 1)
        main = self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
        self.desktop.screenshot(self.artifact("wine-main-window.png"), main)

        # The end writes the settings; the next start reads them back.
        self.choose_from_end(icon, 0)
        self.assertEqual(program.wait_end(STEP_TIMEOUT), 0)
        settings = program.settings()
        self.assertEqual(settings[("Ope", "See")], "1")
        self.assertEqual(settings[("Ope", "FormOpen")], "0")

        again = Program(self.desktop, folder=program.folder).start()
        icon = self.icon(again)
        # Still paused from the settings: a copy writes nothing.
        self.desktop.copy(b"still paused")
        again.assert_capture_stays(b"before the pause\r\n")

    def test_icon_back_with_a_new_task_bar_and_settings_kept_at_session_end(self):
        program = Program(self.desktop, settings=AUTO_CAPTURE).start()
        self.icon(program)
        # The notification area forgets the icon and announces that it started afresh, but takes
        # no icon for 2 s, as an Explorer still starting: the icon docks again once it does.
        refused = int(self.helper("tray-starting", "QuillnestHost", "2000").stdout)
        self.assertGreater(refused, 0)
        icon = self.icon(program, STEP_TIMEOUT)

        # A change made in the run (pause), then the session ends: the settings hold it.
        self.choose_from_end(icon, 2)
        subprocess.run([WINE, "wineboot", "--end-session"], env=self.desktop.env(),
                       capture_output=True, timeout=STEP_TIMEOUT)
        program.wait_end(STEP_TIMEOUT)
        self.assertEqual(program.settings()[("Ope", "See")], "1")

    def test_an_x_copy_is_not_written_again_when_explorer_starts_again(self):
        self.check_x_copy_kept_over_an_explorer_restart("before the restart", "after the restart")

    def test_ending_from_the_tray_ends_the_open_dialog_and_writes_nothing(self):
        for dialog, button in (("TFmKakunin", "ファイル作成"), ("TFmEdit", "クリップボードの内容確認")):
            with self.subTest(dialog=dialog):
                program = Program(self.desktop, settings=SHOW_AND_ASK)
                with open(program.capture_path, "wb") as f:
                    f.write(b"kept\r\n")
                program.start()
                icon = self.icon(program)
                self.desktop.copy(b"never written")
                self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
                self.click("TFmMein", button)
                self.helper("stacking", dialog)
                self.choose_from_end(icon, 0)
                self.assertEqual(program.wait_end(STEP_TIMEOUT), 0)
                self.assertEqual(program.capture(), b"kept\r\n")


class WineDialogTest(WineDesktopTest):

    def test_ask_answered_every_way_in_front_of_the_main_window(self):
        program = Program(self.desktop, settings=SHOW_AND_ASK).start()
        self.icon(program)

        def ask(text):
            """Copies; the main window shows; "ファイル作成" pressed by BM_CLICK; the confirmation
            dialog opens in front of the main window, with the focus."""
            self.desktop.copy(text)
            self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
            self.click("TFmMein", "ファイル作成")
            self.helper("stacking", "TFmKakunin")

        def mouse(caption):
            x, y = self.helper("centre", "TFmKakunin", caption.encode().hex()).stdout.split()
            self.desktop.run(["xdotool", "mousemove", x, y, "click", "1"])

        # No file yet: no question.
        self.desktop.copy(b"first")
        self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
        self.click("TFmMein", "ファイル作成")
        expected = b"first\r\n"
        program.wait_capture(expected)

        # Each way of answering; each answer as it should act.
        answers = [
            ("はい by BM_CLICK", lambda: self.click("TFmKakunin", "はい"), b"yes\r\n", "append"),
            ("はい by mouse", lambda: mouse("はい"), b"mouse\r\n", "append"),
            ("はい by Space", lambda: self.key_to("確認", "space"), b"space\r\n", "append"),
            ("はい by Enter", lambda: self.key_to("確認", "Return"), b"enter\r\n", "append"),
            ("いいえ by BM_CLICK", lambda: self.click("TFmKakunin", "いいえ"), b"no\r\n",
             "overwrite"),
            ("ｷｬﾝｾﾙ by BM_CLICK", lambda: self.click("TFmKakunin", "ｷｬﾝｾﾙ"), b"cancel\r\n",
             "nothing"),
            ("the close box", lambda: self.helper("close", "TFmKakunin"), b"closed\r\n",
             "nothing"),
        ]
        for how, answer, text, effect in answers:
            with self.subTest(how=how):
                ask(text.strip())
                answer()
                if effect == "append":
                    expected += text
                elif effect == "overwrite":
                    expected = text
                if effect == "nothing":
                    program.assert_capture_stays(expected)
                else:
                    # The answer acts at once (bench/e2e/wine_answer.py times it).
                    program.wait_capture(expected, SETTLE)
                wait_until(lambda: not self.desktop.search("--name", "確認"), STEP_TIMEOUT,
                           "the dialog to close")

        # The error box and the save dialog, too, open in front of the main window.
        self.hold(program.capture_path, 0)
        self.desktop.copy(b"held")
        self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
        self.click("TFmMein", "ファイルを上書きする")
        self.click("TFmMein", "ファイル作成")
        self.helper("stacking", "#32770")
        self.helper("close", "#32770")
        # The main window stays after an error.
        self.click("TFmMein", "保存ファイル名の任意指定")
        self.click("TFmMein", "ファイル作成")
        self.helper("stacking", "#32770")
        self.desktop.screenshot(self.artifact("wine-save-dialog.png"))
        # A name chosen in the save dialog is the file written.
        named = os.path.join(program.folder, "named.txt")
        self.helper("save-as", ("Z:" + named.replace("/", "\\")).encode().hex())
        wait_file(named, b"held\r\n", program=program)
        self.assertEqual(program.capture(), expected)
        program.assert_running()

    def test_every_control_holds_its_caption_and_glyph_at_high_resolutions(self):
        desktop_key = r"HKCU\Control Panel\Desktop"
        fonts_key = r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"

        def resolution(dpi):
            subprocess.run([WINESERVER, "-k"], env=wine_env(), capture_output=True, timeout=60)
            for key in (desktop_key, fonts_key):
                subprocess.run([WINE, "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD",
                                "/d", str(dpi), "/f"], env=wine_env(), capture_output=True,
                               timeout=120, check=True)
            subprocess.run([WINESERVER, "-w"], env=wine_env(), timeout=120)
        self.addCleanup(resolution, 96)

        for dpi in (96, 144, 192):
            with self.subTest(dpi=dpi):
                resolution(dpi)
                program = Program(self.desktop, settings=SHOW_AND_ASK)
                with open(program.capture_path, "wb") as f:
                    f.write(b"kept\r\n")
                program.start()
                self.icon(program)
                self.desktop.copy(b"sharp")
                main = self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
                self.desktop.screenshot(self.artifact("wine-main-window-%d.png" % dpi), main)
                checks = [("TFmMein", lambda: None),
                          ("TFmEdit", lambda: self.click("TFmMein", "クリップボードの内容確認")),
                          ("TFmKakunin", lambda: self.click("TFmMein", "ファイル作成"))]
                for window_class, open_it in checks:
                    open_it()
                    result = self.helper("fit", window_class, check=False)
                    report = result.stdout.decode()
                    self.assertIn("dpi %d" % dpi, report)
                    self.assertEqual(result.returncode, 0, "%s: %s" % (window_class, report))
                    if window_class == "TFmEdit":
                        self.click("TFmEdit", "閉じる")

class WineKeyboardTest(WineDesktopTest):
    """The keyboard as a user at a desktop with a window manager has it: the manager gives a
    window that shows the keyboard (without one, Wine does not hand it back to a program whose
    windows were all hidden)."""

    window_manager = "openbox"

    def focus(self, window_class):
        """The caption of the control with the focus in the window, and whether it is checked."""
        result = self.helper("focus", window_class)
        if result.stderr:
            print(result.stderr.decode(errors="replace"))
        caption, checked = result.stdout.split()
        return (bytes.fromhex(caption.decode()).decode() if caption != b"none" else None,
                checked == b"1")

    def task_buttons(self):
        """The program's task-bar buttons, as Windows counts them and as the window manager
        lists them for a task bar (its managed windows that do not skip the task bar); the two
        agree."""
        inside = int(self.helper("task-buttons", "QuillnestHost").stdout)
        listed = [w for w in self.desktop.root_property("_NET_CLIENT_LIST")
                  if "quillnest.exe" in self.desktop.window_property(w, "WM_CLASS")
                  and "_NET_WM_STATE_SKIP_TASKBAR" not in
                  self.desktop.window_property(w, "_NET_WM_STATE")]
        self.assertEqual(len(listed), inside)
        return inside

    def test_keys_walk_the_main_window_in_tab_order_and_the_task_bar_follows_the_windows(self):
        program = Program(self.desktop, settings=SHOW_AND_ASK).start()
        self.icon(program)
        self.assertEqual(self.task_buttons(), 0)
        # A copy shows the main window, its button on the task bar, the focus on ファイル作成.
        self.desktop.copy(b"by the keyboard")
        self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
        self.assertEqual(self.focus("TFmMein"), ("ファイル作成", False))
        self.assertEqual(self.task_buttons(), 1)

        # Tab walks the tab order; the radio group is one stop, entered at its chosen button.
        order = ["ファイル作成前にフォーム表示", "最小化", "保存ファイル名の任意指定",
                 "処理を問い合わせる", "作成後、そのファイルを開く", "クリップボードの内容確認",
                 "プログラム終了", "ファイル作成"]
        for caption in order:
            with self.subTest(tab_to=caption):
                self.key_to(MAIN_CAPTION, "Tab")
                self.assertEqual(self.focus("TFmMein")[0], caption)
        # The arrows choose within the group; Shift+Tab comes back to the chosen button.
        for keys, caption in ((["shift+Tab"] * 4, "処理を問い合わせる"),
                              (["Down"], "ファイルの終わりに追加する"),
                              (["Tab", "shift+Tab"], "ファイルの終わりに追加する"),
                              (["Up"], "処理を問い合わせる")):
            with self.subTest(keys=keys):
                for key in keys:
                    self.key_to(MAIN_CAPTION, key)
                self.assertEqual(self.focus("TFmMein"), (caption, True))

        # Escape leaves the contents viewer open; 閉じる closes it.
        self.click("TFmMein", "クリップボードの内容確認")
        self.helper("stacking", "TFmEdit")
        self.key_to("クリップボードの内容", "Escape")
        program.assert_capture_stays(None)
        self.assertTrue(self.desktop.search("--name", "クリップボードの内容"))
        self.click("TFmEdit", "閉じる")
        wait_until(lambda: not self.desktop.search("--name", "クリップボードの内容"), STEP_TIMEOUT,
                   "the viewer to close")

        # Back in the main window at the button that opened the viewer. Enter on ファイル作成
        # creates the file; the window and its button go.
        self.assertEqual(self.focus("TFmMein")[0], "クリップボードの内容確認")
        for key in ["Tab"] * 2:
            self.key_to(MAIN_CAPTION, key)
        self.assertEqual(self.focus("TFmMein")[0], "ファイル作成")
        self.key_to(MAIN_CAPTION, "Return")
        program.wait_capture(b"by the keyboard\r\n")
        wait_until(lambda: self.task_buttons() == 0, STEP_TIMEOUT, "the task-bar button to go")

        # The next copy shows the window at ファイル作成 again. Now the file is there: Escape
        # leaves the question open, Enter answers it with はい.
        self.desktop.copy(b"again")
        self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
        self.assertEqual(self.focus("TFmMein")[0], "ファイル作成")
        self.key_to(MAIN_CAPTION, "Return")
        self.helper("stacking", "TFmKakunin")
        self.key_to("確認", "Escape")
        program.assert_capture_stays(b"by the keyboard\r\n")
        self.helper("stacking", "TFmKakunin")
        self.key_to("確認", "Return")
        program.wait_capture(b"by the keyboard\r\nagain\r\n")


class WineJapaneseTest(WineDesktopTest):
    """Run with LANG=ja_JP.UTF-8: Wine is then a Japanese Windows, ANSI code page 932."""

    def viewer_text(self):
        """Opens the contents viewer from the main window (shown from the tray menu); its text,
        checked to be in front; the viewer is closed again."""
        self.choose_from_end(self.icon(self.program), 1)
        self.desktop.find_window(MAIN_CAPTION, STEP_TIMEOUT)
        self.click("TFmMein", "クリップボードの内容確認")
        self.helper("stacking", "TFmEdit")
        text = bytes.fromhex(self.helper("edit-text", "TFmEdit").stdout.decode().strip())
        self.desktop.screenshot(self.artifact("wine-viewer-japanese.png"))
        self.helper("close", "TFmEdit")
        return text.decode()

    def test_copies_of_a_program_that_sleeps_are_each_written_once(self):
        self.check_copies_of_a_program_that_sleeps()

    def test_an_x_copy_is_not_written_again_when_explorer_starts_again(self):
        self.check_x_copy_kept_over_an_explorer_restart("再起動の前", "再起動の後")

    def test_captures_keep_the_files_shift_jis_bytes(self):
        self.assertEqual(self.helper("acp").stdout.strip(), b"932")
        existing = "既存の行\r\n".encode("cp932")
        program = self.program = Program(self.desktop, settings=AUTO_CAPTURE)
        with open(program.capture_path, "wb") as f:
            f.write(existing)
        program.start()
        self.icon(program)
        expected = existing
        cases = [
            # An X copy of UTF-8 text reaches Windows in the system's code page. (First: an X
            # copy that takes the selection from a Windows program's copy is at times handed to
            # Windows twice by Wine.)
            ("x", "テキスト①".encode(), "テキスト①\r\n".encode("cp932")),
            # An ANSI program's copy: its bytes as they are.
            ("ansi", "日本語\n二行目".encode("cp932"), "日本語\r\n二行目\r\n".encode("cp932")),
        ]
        for source, data, appended in cases:
            with self.subTest(source=source):
                if source == "ansi":
                    self.copy_ansi(data)
                else:
                    self.desktop.copy(data)
                expected += appended
                program.wait_capture(expected)
        # The contents viewer shows the bytes through the code page, in front of the main window.
        self.assertEqual(self.viewer_text(), "日本語\r\n二行目")
        # A copy a password manager marks is not written; the next copy is.
        self.copy_ansi("秘密".encode("cp932"), EXCLUDED)
        # No copy follows to show that this one was handled: Wine at times hands a Windows
        # program's copy to Windows twice when the one before it was a Windows copy too.
        program.assert_capture_stays(expected)


if __name__ == "__main__":
    unittest.main()
