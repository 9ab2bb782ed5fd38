"""End-to-end tests of how the program's windows behave under a window manager: dialogs above
the window that opened them and focused, the other windows disabled while one waits, no
minimise box, a minimised window shown again, the frame at the stored place, and the error box
at the end.

Run like quillnest_e2e (same environment); the window manager is openbox unless QN_E2E_WM
names another.
"""

import os
import signal
import time
import unittest

from desktop import wait_until
import quillnest_e2e
from harness import SETTLE, START_TIMEOUT, STEP_TIMEOUT, Program
from quillnest_e2e import DesktopTest

# Client-area positions of the main window's controls (stored description), clicked at their
# middle or, for check boxes, on the box.
BT_MAKE = (40 + 48, 256 + 12)     # ファイル作成
BT_EDIT = (40 + 88, 224 + 12)     # クリップボードの内容確認
CB_CHOOSE_NAME = (24 + 8, 64 + 8)  # 保存ファイル名の任意指定
BT_CLOSE_VIEWER = (120 + 37, 168 + 12)  # 閉じる of the contents viewer
BT_YES = (40 + 37, 56 + 10)       # はい（&Y） of the confirmation dialog

VIEWER_CAPTION = "クリップボードの内容"


class WindowManagerTest(DesktopTest):

    def start_shown(self, settings=None, capture=b"old\r\n"):
        """A program with its main window shown by a text copy (show-first on, the default)."""
        program = Program(self.desktop, settings=settings)
        if capture is not None:
            with open(program.capture_path, "wb") as f:
                f.write(capture)
        program.start()
        program.icon()
        self.desktop.copy(b"new")
        return program, program.main_window()

    def own_windows(self, program):
        """The program's managed windows (tray icon and menus are not managed)."""
        managed = set(self.desktop.stacking())
        return [w for w in self.desktop.search("--class", "quillnest") if w in managed]

    def wait_new_window(self, program, before, what):
        def found():
            program.assert_running()
            new = [w for w in self.own_windows(program) if w not in before]
            return new[0] if len(new) == 1 else None
        return wait_until(found, STEP_TIMEOUT, what)

    def assert_above_and_focused(self, dialog, window, what):
        """The dialog is stacked above the window and is the active one."""
        def settled():
            stacking = self.desktop.stacking()
            return (dialog in stacking and window in stacking and
                    stacking.index(dialog) > stacking.index(window) and
                    self.desktop.active_window() == dialog)
        try:
            wait_until(settled, STEP_TIMEOUT, "%s above the main window and focused" % what)
        except AssertionError:
            self.desktop.screenshot(self.artifact("%s-stacking.png" % what.replace(" ", "-")))
            raise AssertionError("%s: stacking %s (dialog %d, main %d), active %s" %
                                 (what, self.desktop.stacking(), dialog, window,
                                  self.desktop.active_window()))


class StackingAndFocusTest(WindowManagerTest):
    """Each dialog opens above the stay-on-top main window and takes the focus."""

    def test_the_confirmation_dialog_is_above_and_its_yes_button_appends(self):
        program, window = self.start_shown()
        self.desktop.click(window, *BT_MAKE)
        dialog = self.desktop.find_window("FILE : %s 確認" % program.capture_path, STEP_TIMEOUT)
        self.assert_above_and_focused(dialog, window, "the confirmation dialog")
        self.desktop.click(dialog, *BT_YES)
        program.wait_capture(b"old\r\nnew\r\n")
        wait_until(lambda: not program.main_window_visible(), STEP_TIMEOUT, "the window to hide")
        self.assertEqual(program.end(), 0)

    def test_the_contents_viewer_is_above(self):
        program, window = self.start_shown()
        self.desktop.click(window, *BT_EDIT)
        viewer = self.desktop.find_window(VIEWER_CAPTION, STEP_TIMEOUT)
        self.assert_above_and_focused(viewer, window, "the contents viewer")
        self.desktop.click(viewer, *BT_CLOSE_VIEWER)
        wait_until(lambda: not self.desktop.search("--name", VIEWER_CAPTION), STEP_TIMEOUT,
                   "the viewer to close")
        self.assertEqual(program.end(), 0)

    def test_the_save_dialog_is_above_and_the_main_window_waits(self):
        program, window = self.start_shown()
        self.desktop.click(window, *CB_CHOOSE_NAME)
        before = self.own_windows(program)
        self.desktop.click(window, *BT_MAKE)
        dialog = self.wait_new_window(program, before, "the save dialog")
        self.assert_above_and_focused(dialog, window, "the save dialog")
        # The main window takes no click while the dialog waits: no second capture starts.
        opened = self.own_windows(program)
        self.desktop.click(window, *BT_MAKE)
        time.sleep(SETTLE)  # no new window comes
        self.assertEqual(sorted(self.own_windows(program)), sorted(opened))
        self.assertEqual(self.desktop.active_window(), dialog)
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(dialog)])
        self.desktop.keys("Escape")
        wait_until(lambda: not program.main_window_visible(), STEP_TIMEOUT, "the window to hide")
        self.assertEqual(program.capture(), b"old\r\n")
        self.assertEqual(program.end(), 0)

    def test_the_error_box_is_above(self):
        program, window = self.start_shown(capture=None)
        os.mkdir(program.capture_path)  # a folder of the capture file's name: cannot be written
        before = self.own_windows(program)
        self.desktop.click(window, *BT_MAKE)
        box = self.wait_new_window(program, before, "the error box")
        self.assertEqual(self.desktop.window_name(box), "quillnest")
        self.assert_above_and_focused(box, window, "the error box")
        self.desktop.keys("Return")
        wait_until(lambda: box not in self.own_windows(program), STEP_TIMEOUT, "the box to close")
        # After an error the window stays.
        self.assertTrue(program.main_window_visible())
        self.assertEqual(program.end(), 0)


ASK_AT_ONCE = "[Ope]\nFormOpen=0\nFile1=0\nSee=0\nOpen=0\nFile2=0\n"
CB_SHOW_FIRST = (24 + 8, 40 + 8)  # ファイル作成前にフォーム表示
BT_HIDE = (144 + 36, 256 + 12)    # 最小化


class WhileADialogWaitsTest(WindowManagerTest):
    """A dialog opened while the main window is hidden stays in front of it when the tray
    shows it, and the main window takes no click and no key until the dialog is answered; the
    tray stays live under the error box, and failing copies do not pile up boxes."""

    def test_the_main_window_shown_from_the_tray_stays_under_the_confirmation_dialog(self):
        program = Program(self.desktop, settings=ASK_AT_ONCE)
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        program.start()
        icon = program.icon()
        self.desktop.copy(b"new")
        dialog = self.desktop.find_window("FILE : %s 確認" % program.capture_path, STEP_TIMEOUT)
        self.assertFalse(program.main_window_visible())
        self.desktop.click(icon, 8, 8, repeat=2)
        window = program.main_window()
        self.assert_above_and_focused(dialog, window, "the waiting confirmation dialog")
        # Neither a click nor a key reaches the main window: cb1 keeps its state, and the
        # window does not hide. Keys sent to it go to the dialog (three Tabs: back on はい).
        self.desktop.click(window, *CB_SHOW_FIRST)
        self.desktop.click(window, *BT_HIDE)
        self.desktop.run(["xdotool", "key", "--window", str(window), "Tab", "Tab", "Tab"])
        time.sleep(SETTLE)
        self.assertTrue(program.main_window_visible())
        self.assertTrue(self.desktop.viewable(dialog))
        stacking = self.desktop.stacking()
        self.assertGreater(stacking.index(dialog), stacking.index(window))
        self.desktop.click(dialog, *BT_YES)
        program.wait_capture(b"old\r\nnew\r\n")
        self.assertEqual(program.end(), 0)
        self.assertEqual(program.settings()[("Ope", "FormOpen")], "0")

    def test_the_tray_is_live_under_the_error_box_and_failing_copies_show_one_box(self):
        program = Program(self.desktop, settings=ASK_AT_ONCE)
        os.mkdir(program.capture_path)  # a folder of the capture file's name: cannot be written
        program.start()
        icon = program.icon()
        before = self.own_windows(program)
        self.desktop.copy(b"first")
        box = self.wait_new_window(program, before, "the error box")
        for n in range(5):
            self.desktop.copy(b"again %d" % n)
        time.sleep(SETTLE)
        self.assertEqual([w for w in self.own_windows(program) if w not in before], [box])
        menu = self.open_tray_menu(icon)
        self.desktop.keys("Escape")
        wait_until(lambda: not self.desktop.viewable(menu), STEP_TIMEOUT, "the menu to close")
        self.desktop.click(icon, 8, 8, repeat=2)
        window = program.main_window()
        self.assert_above_and_focused(box, window, "the error box")
        self.desktop.keys("Return")
        # The same error again was folded into the box seen: none follows.
        wait_until(lambda: box not in self.own_windows(program), STEP_TIMEOUT, "the box to close")
        time.sleep(SETTLE)
        self.assertEqual([w for w in self.own_windows(program) if w not in before], [window])
        self.assertEqual(program.end(), 0)


class KeyboardTest(WindowManagerTest):
    """The main window's tab order, with the radio group as one stop whose arrow keys choose."""

    def test_tab_walks_the_controls_once_each_and_down_chooses_the_next_item(self):
        program, window = self.start_shown()
        wait_until(lambda: self.desktop.active_window() == window, STEP_TIMEOUT,
                   "the main window focused")
        # From ファイル作成: cb1, 最小化, CB2, RG1 (Down: append), CB3 (space: off), the contents
        # button, プログラム終了 (space: ends the program). A group of three stops would put
        # the space on its third item and never reach プログラム終了.
        self.desktop.keys("Tab", "Tab", "Tab", "Tab", "Down", "Tab", "space", "Tab", "Tab",
                          "space")
        self.assertEqual(program.wait_end(), 0)
        settings = program.settings()
        self.assertEqual((settings[("Ope", "FormOpen")], settings[("Ope", "File1")],
                          settings[("Ope", "File2")], settings[("Ope", "Open")]),
                         ("1", "0", "1", "0"))


# _MOTIF_WM_HINTS bits
MWM_FUNC_RESIZE, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE = 0x02, 0x08, 0x10
MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 0x20, 0x40


class MinimiseTest(WindowManagerTest):
    """A dialog border has no minimise or maximise box; a window minimised all the same comes
    back by each way of showing it."""

    def test_the_window_manager_is_asked_for_no_minimise_or_maximise(self):
        program, window = self.start_shown()
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", self.desktop.window_types(window))
        flags, functions, decorations = self.desktop.window_property(window,
                                                                     "_MOTIF_WM_HINTS")[:3]
        self.assertEqual(functions & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE), 0)
        self.assertEqual(decorations & (MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE), 0)
        actions = self.desktop.window_property(window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE_HORZ", actions)
        self.assertNotIn("_NET_WM_ACTION_MAXIMIZE_VERT", actions)
        # Openbox keeps its minimise box on every window it frames (no hint removes it); the
        # others honour the hints.
        if self.desktop.wm != "openbox":
            self.assertNotIn("_NET_WM_ACTION_MINIMIZE", actions)
        self.assertEqual(program.end(), 0)

    def assert_fixed_frame(self, window, what):
        """Dialog type, Motif hints without resize, minimise or maximise, and no maximise (no
        minimise either, openbox aside) among the actions the manager allows."""
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", self.desktop.window_types(window), what)
        functions, decorations = self.desktop.window_property(window, "_MOTIF_WM_HINTS")[1:3]
        self.assertEqual(functions & (MWM_FUNC_RESIZE | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE),
                         0, what)
        self.assertEqual(decorations & (MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE), 0, what)
        actions = self.desktop.window_property(window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions, what)
        for action in ("RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT") + (
                () if self.desktop.wm == "openbox" else ("MINIMIZE",)):
            self.assertNotIn("_NET_WM_ACTION_" + action, actions, what)

    def test_the_dialogs_and_the_error_box_are_offered_no_minimise_or_maximise(self):
        program, window = self.start_shown()
        self.assert_fixed_frame(window, "the main window")
        self.desktop.click(window, *BT_MAKE)
        dialog = self.desktop.find_window("FILE : %s 確認" % program.capture_path, STEP_TIMEOUT)
        wait_until(lambda: self.desktop.viewable(dialog), STEP_TIMEOUT, "the dialog")
        self.assert_fixed_frame(dialog, "the confirmation dialog")
        self.desktop.click(dialog, *BT_YES)
        program.wait_capture(b"old\r\nnew\r\n")
        self.desktop.copy(b"shows the window again")
        wait_until(program.main_window_visible, STEP_TIMEOUT, "the main window")
        self.desktop.click(window, *BT_EDIT)
        viewer = self.desktop.find_window(VIEWER_CAPTION, STEP_TIMEOUT)
        # The viewer keeps its sizeable border.
        wait_until(lambda: "_NET_WM_ACTION_RESIZE" in self.desktop.window_property(
            viewer, "_NET_WM_ALLOWED_ACTIONS"), STEP_TIMEOUT, "the viewer resizable")
        self.desktop.click(viewer, *BT_CLOSE_VIEWER)
        wait_until(lambda: not self.desktop.search("--name", VIEWER_CAPTION), STEP_TIMEOUT,
                   "the viewer to close")
        os.remove(program.capture_path)
        os.mkdir(program.capture_path)
        before = self.own_windows(program)
        self.desktop.click(window, *BT_MAKE)
        box = self.wait_new_window(program, before, "the error box")
        wait_until(lambda: self.desktop.viewable(box), STEP_TIMEOUT, "the box")
        self.assert_fixed_frame(box, "the error box")
        self.desktop.keys("Return")
        wait_until(lambda: box not in self.own_windows(program), STEP_TIMEOUT, "the box to close")
        self.assertEqual(program.end(), 0)

    def test_a_minimised_dialog_comes_back_when_the_tray_shows_the_main_window(self):
        program = Program(self.desktop, settings=ASK_AT_ONCE)
        with open(program.capture_path, "wb") as f:
            f.write(b"old\r\n")
        program.start()
        icon = program.icon()
        self.desktop.copy(b"new")
        dialog = self.desktop.find_window("FILE : %s 確認" % program.capture_path, STEP_TIMEOUT)
        wait_until(lambda: self.desktop.viewable(dialog), STEP_TIMEOUT, "the dialog")
        if "_NET_WM_ACTION_MINIMIZE" not in self.desktop.window_property(
                dialog, "_NET_WM_ALLOWED_ACTIONS"):
            self.skipTest("%s does not minimise a dialog" % self.desktop.wm)
        self.desktop.run(["xdotool", "windowminimize", "--sync", str(dialog)])
        wait_until(lambda: not self.desktop.viewable(dialog), STEP_TIMEOUT, "the dialog minimised")
        self.desktop.click(icon, 8, 8, repeat=2)
        window = program.main_window()
        wait_until(lambda: self.desktop.viewable(dialog), STEP_TIMEOUT, "the dialog back")
        self.assert_above_and_focused(dialog, window, "the dialog brought back")
        self.desktop.click(dialog, *BT_YES)
        program.wait_capture(b"old\r\nnew\r\n")
        self.assertEqual(program.end(), 0)

    def test_each_way_of_showing_brings_a_minimised_window_back(self):
        program, window = self.start_shown()
        if "_NET_WM_ACTION_MINIMIZE" not in self.desktop.window_property(
                window, "_NET_WM_ALLOWED_ACTIONS"):
            # Honouring the dialog border, this window manager minimises the window never.
            self.skipTest("%s does not minimise a dialog-border window" % self.desktop.wm)
        icon = program.icon()
        ways = [
            ("double click on the icon", lambda: self.desktop.click(icon, 8, 8, repeat=2)),
            ("the menu's show item", lambda: self.choose(icon, 6)),  # フォームを表示（最大化）
            ("a text copy", lambda: self.desktop.copy(b"again")),
        ]
        for name, show in ways:
            with self.subTest(name):
                self.desktop.run(["xdotool", "windowminimize", "--sync", str(window)])
                wait_until(lambda: not self.desktop.viewable(window), STEP_TIMEOUT,
                           "the window to be minimised")
                show()
                wait_until(lambda: self.desktop.viewable(window), STEP_TIMEOUT,
                           "the window to come back")
                self.assert_in_front(window)
        self.assertEqual(program.end(), 0)

    def assert_in_front(self, window):
        def in_front():
            return (self.desktop.stacking()[-1:] == [window] and
                    self.desktop.active_window() == window)
        wait_until(in_front, STEP_TIMEOUT, "the window in front and focused")

    def choose(self, icon, downs):
        self.open_tray_menu(icon)
        self.desktop.keys(*(["Down"] * downs + ["Return"]))


class WithoutWindowManagerTest(quillnest_e2e.WindowAndTrayTest):
    """The main window, the icon and its menu where nobody frames, stacks or focuses windows."""
    wm = None


class PlacementAndExitTest(WindowManagerTest):

    def test_the_frame_lands_at_the_stored_place_and_stays_there(self):
        settings = "[Form]\nTop=200\nLeft=300\n"
        program, window = self.start_shown(settings=settings)
        time.sleep(SETTLE)  # and stays there: the manager may still move it
        self.assertEqual(self.desktop.frame_position(window), (300, 200))
        self.assertEqual(program.end(), 0)
        stored = program.settings()
        self.assertEqual((stored[("Form", "Left")], stored[("Form", "Top")]), ("300", "200"))

    def read_only_settings(self):
        program = Program(self.desktop, settings="[Ope]\nFormOpen=1\n")
        os.chmod(program.settings_path, 0o444)
        with open(program.settings_path, "rb") as f:
            kept = f.read()
        return program, kept

    def test_the_settings_error_at_the_end_is_seen_before_the_program_ends(self):
        for shown in (False, True):
            with self.subTest(main_window_shown=shown):
                program, kept = self.read_only_settings()
                program.start()
                icon = program.icon()
                if shown:
                    self.desktop.copy(b"shows the window")
                    program.main_window()
                before = self.own_windows(program)
                self.open_tray_menu(icon)
                self.desktop.keys(*(["Down"] * 7 + ["Return"]))  # プログラム終了(常駐終了)
                box = self.wait_new_window(program, before, "the error box")
                self.assertEqual(self.desktop.window_name(box), "quillnest")
                time.sleep(SETTLE)  # the box stays: the program does not end under it
                self.desktop.screenshot(self.artifact("settings-error-at-end-%d.png" % shown))
                # The box waits for its answer; the program with it.
                program.assert_running()
                self.assertTrue(self.desktop.viewable(box))
                self.assertEqual(self.desktop.active_window(), box)
                self.desktop.keys("Return")
                self.assertEqual(program.wait_end(), 0)
                with open(program.settings_path, "rb") as f:
                    self.assertEqual(f.read(), kept)

    def test_after_a_signal_the_settings_error_goes_to_the_error_output(self):
        program, kept = self.read_only_settings()
        program.start()
        program.icon()
        self.assertEqual(program.end(signal.SIGTERM, START_TIMEOUT), 0)
        self.assertIn("%s に書き込めません" % program.settings_path, program.log_text())
        with open(program.settings_path, "rb") as f:
            self.assertEqual(f.read(), kept)


if __name__ == "__main__":
    unittest.main()
