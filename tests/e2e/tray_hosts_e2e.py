"""End-to-end tests of the tray icon on both kinds of notification area.

An embedding tray (XEmbed, trayer) and a StatusNotifier tray (a watcher and a host on a private
session bus), each driven with real clicks and keys on what the tray shows; a host that comes up
late; the buttons reported when they happen.

Environment as for quillnest_e2e.
"""

import hashlib
import os
import re
import shutil
import signal
import time
import unittest

from desktop import MENU_TYPES, wait_until
from harness import APPEND, SETTLE, START_TIMEOUT, STEP_TIMEOUT, Program
from quillnest_e2e import DesktopTest

SNI_TOOLS = ("dbus-daemon", "status-notifier-watcher", "gtk-sni-tray-standalone", "gdbus")

# The tray menu's items by position (separators skipped; a sub-menu item, then its item).
SHOW_FIRST, CHOOSE_NAME, APPEND_ON_SAME_NAME, OPEN_AFTER, PAUSE, SHOW_FORM, END = (
    [1], [2], [3, 2], [4], [5], [6], [7])


class EmbeddingTray:
    """trayer: the icon is a window of the program's own, embedded in the panel."""
    name = "embedding"

    def __init__(self, test):
        self.test, self.desktop = test, test.desktop

    def start_session(self):
        pass

    def start(self):
        self.desktop.start_tray()

    def wait_icon(self, program, timeout=START_TIMEOUT):
        self.window = program.icon(timeout)
        return self.window

    def picture(self):
        return self.desktop.pixels(self.window)

    def activate(self):
        self.desktop.click(self.window, 8, 8, repeat=2)

    def open_menu(self):
        return self.test.open_menu_window(lambda: self.desktop.click(self.window, 8, 8, button=3))


class StatusNotifierTray:
    """A watcher and a host on a private session bus: the host draws the icon and its menu."""
    name = "StatusNotifier"

    def __init__(self, test):
        self.test, self.desktop = test, test.desktop

    def start_session(self):
        """The session bus comes with the session, before its programs and its panel."""
        missing = [tool for tool in SNI_TOOLS if not shutil.which(tool)]
        if missing:
            raise AssertionError("missing tools for the StatusNotifier tray: %s" % missing)
        self.desktop.start_session_bus()

    def start(self):
        if not self.desktop.bus_address:
            self.start_session()
        self.desktop.start_sni_tray()

    def items(self):
        out = self.desktop.bus_property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                        "org.kde.StatusNotifierWatcher",
                                        "RegisteredStatusNotifierItems")
        return re.findall(r"'([^']+)'", out)

    def wait_icon(self, program, timeout=START_TIMEOUT):
        def registered():
            program.assert_running()
            return self.items()
        self.service = wait_until(registered, timeout, "the icon at the StatusNotifier host")[0]
        # The host draws it once it has read the picture; nothing tells when.
        time.sleep(0.5)
        return self.service

    def item_property(self, name):
        return self.desktop.bus_property(self.service, "/StatusNotifierItem",
                                         "org.kde.StatusNotifierItem", name)

    def picture(self):
        # What the program offers and what the host shows of it.
        offered = hashlib.sha256(self.item_property("IconPixmap").encode()).hexdigest()
        return offered, self.desktop.pixels(self.desktop.sni_host_window)

    def activate(self):
        # The host calls Activate on a click; a double click is two of them.
        self.desktop.click(self.desktop.sni_host_window, 12, 15)

    def open_menu(self):
        return self.test.open_menu_window(
            lambda: self.desktop.click(self.desktop.sni_host_window, 12, 15, button=3))

    def marks(self):
        """The offered menu's check marks, by label, as the host reads them over the bus."""
        path = re.search(r"objectpath '([^']+)'", self.item_property("Menu")).group(1)
        layout = self.desktop.gdbus("call", "--session", "--dest", self.service, "--object-path",
                                    path, "--method", "com.canonical.dbusmenu.GetLayout", "--", "0",
                                    "-1", "[]")
        marks = {}
        for props in re.findall(r"\{([^{}]*'label'[^{}]*)\}", layout):
            label = re.search(r"'label': <'([^']*)'>", props).group(1).replace("_", "")
            state = re.search(r"'toggle-state': <(-?\d+)>", props)
            marks[label] = state is not None and state.group(1) == "1"
        return marks


class TrayCases:
    """Cases for one kind of tray: `kind` names the class."""
    kind = None
    tray = False

    def setUp(self):
        super().setUp()
        self.host = self.kind(self)

    def open_menu_window(self, click):
        """Clicks and waits for the menu window that the click opens (not a tooltip)."""
        before = set(self.desktop.search("--name", ""))
        click()
        return self.desktop.wait_for_menu(before, ("--name", ""), STEP_TIMEOUT)

    def choose(self, path):
        """Opens the tray menu and picks an item by its position, sub-menus included."""
        self.host.open_menu()
        keys = []
        for level, downs in enumerate(path):
            if level:
                keys.append("Right")  # opens the sub-menu at its first item
                downs -= 1
            keys += ["Down"] * downs
        self.desktop.keys(*(keys + ["Return"]))

    def test_activating_the_icon_shows_the_main_window(self):
        self.host.start()
        program = Program(self.desktop).start()
        self.host.wait_icon(program)
        self.assertFalse(program.main_window_visible())
        self.host.activate()
        program.main_window()
        self.assertEqual(program.end(), 0)

    def test_each_menu_item_works_and_the_pause_switches_the_picture(self):
        self.host.start()
        program = Program(self.desktop, settings="[Ope]\nFormOpen=1\nFile1=0\nOpen=1\n").start()
        self.host.wait_icon(program)
        monitoring = self.host.picture()
        marks = {"ファイル作成前にフォームを表示": True, "保存ファイル名の任意指定": False,
                 "作成後、そのファイルを開く": True, "監視の一時停止": False,
                 "問い合わせる": True, "文書末に追加": False}
        cases = [
            (SHOW_FIRST, {"ファイル作成前にフォームを表示": False}),
            (CHOOSE_NAME, {"保存ファイル名の任意指定": True}),
            (APPEND_ON_SAME_NAME, {"問い合わせる": False, "文書末に追加": True}),
            (OPEN_AFTER, {"作成後、そのファイルを開く": False}),
            (PAUSE, {"監視の一時停止": True}),
        ]
        for path, changed in cases:
            with self.subTest(item=path):
                self.choose(path)
                marks.update(changed)
                if isinstance(self.host, StatusNotifierTray):
                    # The offered menu mirrors the marks as they change.
                    wait_until(lambda: all(self.host.marks().get(label) == mark
                                           for label, mark in marks.items()),
                               STEP_TIMEOUT, "the marks %r" % changed)
                else:
                    time.sleep(0.5)  # an embedding tray shows no marks to wait for
        paused = wait_until(lambda: (lambda p: p if p != monitoring else None)(
            self.host.picture()), STEP_TIMEOUT, "the paused picture")
        self.desktop.screenshot(self.artifact("tray-%s-paused.png" % self.host.name))
        self.choose(SHOW_FORM)
        program.main_window()
        self.choose(PAUSE)
        wait_until(lambda: self.host.picture() == monitoring, STEP_TIMEOUT,
                   "the monitoring picture again")
        self.assertNotEqual(paused, monitoring)
        self.choose(END)
        self.assertEqual(program.wait_end(), 0)
        settings = program.settings()
        self.assertEqual({key: settings[("Ope", key)]
                          for key in ("FormOpen", "File1", "File2", "Open", "See")},
                         {"FormOpen": "0", "File1": "1", "File2": "1", "Open": "0", "See": "0"})

    def test_a_host_that_comes_20_s_after_the_start_gets_the_icon_and_no_error_shows(self):
        self.host.start_session()
        program = Program(self.desktop, settings=APPEND).start()
        # Capturing goes on meanwhile (the program looks for a host in the meantime).
        time.sleep(3)  # the moment under test: a copy while no host is there
        self.desktop.copy(b"before the tray")
        program.wait_capture(b"before the tray\r\n")
        time.sleep(17)  # the host comes 20 s after the start
        program.assert_running()
        self.host.start()
        self.host.wait_icon(program, STEP_TIMEOUT)
        # No error box came (its caption would be the program's name, as the icon's is).
        boxes = [w for w in self.desktop.search("--name", "quillnest")
                 if self.desktop.window_name(w) == "quillnest" and
                 self.desktop.window_geometry(w)[2] > 60]
        self.assertEqual(boxes, [])
        # And the icon works.
        self.host.activate()
        program.main_window()
        self.assertEqual(program.end(), 0)


class EmbeddingTrayTest(TrayCases, DesktopTest):
    kind = EmbeddingTray

    def test_buttons_are_reported_when_they_happen_and_the_menu_opens_on_release(self):
        self.host.start()
        program = Program(self.desktop).start()
        icon = self.host.wait_icon(program)
        before = set(self.desktop.search("--name", ""))
        self.desktop.run(["xdotool", "mousemove", "--window", str(icon), "8", "8",
                          "mousedown", "3"])
        time.sleep(SETTLE)  # no menu comes on the press
        opened = [w for w in set(self.desktop.search("--name", "")) - before
                  if MENU_TYPES & set(self.desktop.window_types(w))]
        self.assertEqual(opened, [], "the menu opened on the press")
        menu = self.open_menu_window(lambda: self.desktop.run(["xdotool", "mouseup", "3"]))
        self.assertTrue(menu)
        self.desktop.keys("Escape")
        self.assertEqual(program.end(), 0)


    def test_the_picture_follows_a_taller_tray(self):
        self.desktop.start_tray(height=48)
        program = Program(self.desktop).start()
        icon = self.host.wait_icon(program)

        def square_and_large():
            width, height = self.desktop.window_geometry(icon)[2:]
            return width == height and width >= 40
        wait_until(square_and_large, STEP_TIMEOUT, "the icon as tall as the tray, square")
        # The picture fills it: not the 22-pixel one in its middle.
        width = self.desktop.window_geometry(icon)[2]
        time.sleep(SETTLE)
        pixels = self.desktop.pixels(icon)
        corner = pixels[:3]
        columns = {i // 3 % width for i in range(0, len(pixels) - 2, 3)
                   if pixels[i:i + 3] != corner}
        self.assertGreaterEqual(max(columns) - min(columns) + 1, 36)
        self.assertEqual(program.end(), 0)


class StatusNotifierTrayTest(TrayCases, DesktopTest):
    kind = StatusNotifierTray


if __name__ == "__main__":
    unittest.main()
