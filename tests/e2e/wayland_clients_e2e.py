"""End-to-end tests of the real program with real Wayland programs copying: foot, mousepad and
LibreOffice Writer in a headless sway, driven by our virtual keyboard and pointer (qn_wl_input) as
a user would.

All three copy again by clearing the selection and setting it (foot and mousepad in one batch,
Writer a few milliseconds later); each copy, first and repeated, must be exactly one capture.

Environment: QN_PROGRAM (the built executable), QN_WL_OWNER (the clipboard owner),
QN_WL_INPUT (the input client).
"""

import glob
import json
import os
import shutil
import subprocess
import unittest

from desktop import LineReader, wait_until
from harness import APPEND, START_TIMEOUT, STEP_TIMEOUT
from wayland_e2e import WaylandTest

WL_INPUT = os.environ.get("QN_WL_INPUT", "")

# foot's cells in this font (fonts-dejavu-core) are 16 by 33 px: a click in a cell's middle is
# safe.
FOOT_FONT = "DejaVu Sans Mono:size=20"

# LibreOffice's settings for a fresh profile: no dialog on the way.
LO_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry">
<item oor:path="/org.openoffice.Office.Common/Misc">\
<prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc">\
<prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
"""


class RealClientsTest(WaylandTest):
    """foot and mousepad copy; the program appends each capture once."""

    def setUp(self):
        for tool in ("foot", "mousepad", "swaymsg"):
            if not shutil.which(tool):
                self.fail("%s is not installed (scripts/install-deps.sh installs it)" % tool)
        if not WL_INPUT or not os.path.exists(WL_INPUT):
            self.fail("QN_WL_INPUT does not name the input client")
        super().setUp()
        # The input client holds a keyboard and a pointer from before any program starts, as a
        # user's devices would be there.
        self.input = self.session.spawn([WL_INPUT], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.input.lines = LineReader(self.input.stdout, "the input client")
        self.assertEqual(self.input.lines.readline(START_TIMEOUT), b"ready")
        self.program = self.start(settings=APPEND)
        self.wait_registered(self.program)
        self.expected = b""
        # Windows without title bar and border: a window alone fills the output from its
        # corner, so that positions in it are known before the compositor reports its layout.
        self.swaymsg("default_border", "none")

    def drive(self, *commands):
        for command in commands:
            self.input.stdin.write(command.encode() + b"\n")
            self.input.stdin.flush()
            self.assertEqual(self.input.lines.readline(STEP_TIMEOUT), b"done", command)

    def swaymsg(self, *args):
        sockets = glob.glob(os.path.join(self.session.runtime, "sway-ipc.*.sock"))
        self.assertEqual(len(sockets), 1, "the sway IPC socket")
        return self.session.run(["swaymsg", "-s", sockets[0]] + list(args))

    def wait_focused(self, app_id):
        """Waits until the compositor gives `app_id`'s window the keyboard focus."""
        def focused():
            nodes = [json.loads(self.swaymsg("-t", "get_tree"))]
            while nodes:
                node = nodes.pop()
                if node.get("app_id") == app_id and node.get("focused"):
                    return True
                nodes += node.get("nodes", []) + node.get("floating_nodes", [])
            return False
        wait_until(focused, START_TIMEOUT, "a focused %s window" % app_id, interval=0.1)

    def captured_once(self, text):
        """The copy of `text` was appended once, and nothing follows a moment later."""
        lines = text[:-1] if text.endswith(b"\n") else text
        self.expected += lines.replace(b"\n", b"\r\n") + b"\r\n"
        self.program.wait_capture(self.expected)
        self.program.assert_capture_stays(self.expected)

    def test_foot_each_copy_of_a_selection_is_one_capture(self):
        first = "quillnest foot 日本語 line"
        second = "another line"
        ready = os.path.join(self.session.folder(), "printed")
        self.session.spawn(
            ["foot", "--config=/dev/null", "--font=" + FOOT_FONT, "--", "sh", "-c",
             'printf "%s\\n%s\\n" "$1" "$2"; touch "$3"; exec sleep 600', "sh", first, second,
             ready],
            log=os.path.join(self.session.root, "foot.log"))
        self.wait_focused("foot")
        wait_until(lambda: os.path.exists(ready), STEP_TIMEOUT, "foot's shell to print")

        def row(number):
            return 33 * number + 16

        def select(command, text):
            # foot offers a selection as the primary selection, which tells that the pointer
            # did its part before anything is copied.
            self.drive(command)
            wait_until(lambda: self.session.run(["wl-paste", "--primary", "--no-newline"],
                                                check=False) == text,
                       STEP_TIMEOUT, "foot to select %r" % text, interval=0.1)
            self.drive("key ctrl+shift+c")

        # A triple click selects a row with its line end.
        select("click 40 %d 3" % row(0), first + "\n")
        self.captured_once((first + "\n").encode())
        with self.subTest("the same selection copied again"):
            self.drive("key ctrl+shift+c")
            self.captured_once((first + "\n").encode())
        with self.subTest("another selection"):
            select("click 40 %d 3" % row(1), second + "\n")
            self.captured_once((second + "\n").encode())
        with self.subTest("a word dragged over"):
            # Cells are 16 px wide: from the middle of the first to the middle of the seventh.
            select("drag 8 %d %d %d" % (row(1), 16 * 6 + 8, row(1)), "another")
            self.captured_once(b"another")
        with self.subTest("the first text again"):
            select("click 40 %d 3" % row(0), first + "\n")
            self.captured_once((first + "\n").encode())

    def test_mousepad_each_copy_of_the_text_is_one_capture(self):
        text = "mousepad text\nzweite Zeile äöü\n"
        path = os.path.join(self.session.folder(), "note.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        self.session.give(path)
        # Its own settings in memory and its own configuration folder: no dialog on the way.
        config = self.session.folder("mousepad-config")
        self.session.spawn(["mousepad", path],
                           env=self.session.env(GDK_BACKEND="wayland", GSETTINGS_BACKEND="memory",
                                                XDG_CONFIG_HOME=config, NO_AT_BRIDGE="1"),
                           log=os.path.join(self.session.root, "mousepad.log"))
        self.wait_focused("mousepad")
        self.drive("key ctrl+a", "key ctrl+c")
        self.captured_once(text.encode())
        with self.subTest("copied again"):
            self.drive("key ctrl+c")
            self.captured_once(text.encode())
        with self.subTest("a changed text"):
            self.drive("key ctrl+End", "type third line", "key ctrl+a", "key ctrl+c")
            self.captured_once((text + "third line").encode())

    def test_libreoffice_writer_each_copy_is_one_capture(self):
        # Writer clears the selection on every copy after the first and sets its new offer a few
        # milliseconds later, in a batch of events of its own.
        if not shutil.which("soffice"):
            self.fail("soffice is not installed (scripts/install-deps.sh installs it)")
        first, second = "Writer text 日本語", "zweite Zeile äöü"
        whole = first + "\n" + second + "\n"
        path = os.path.join(self.session.folder(), "note.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(whole)
        self.session.give(path)
        # A profile of its own in the test's folder, without the tip of the day.
        profile = self.session.folder("lo-profile")
        user = self.session.folder(os.path.join("lo-profile", "user"))
        settings = os.path.join(user, "registrymodifications.xcu")
        with open(settings, "w", encoding="utf-8") as f:
            f.write(LO_SETTINGS)
        self.session.give(settings)
        self.session.spawn(["soffice", "--writer", "--norestore", "--nologo",
                            "-env:UserInstallation=file://" + profile, path],
                           env=self.session.env(SAL_USE_VCLPLUGIN="gtk3", GDK_BACKEND="wayland",
                                                NO_AT_BRIDGE="1"),
                           log=os.path.join(self.session.root, "soffice.log"))
        self.wait_focused("libreoffice-writer")
        self.drive("key ctrl+a", "key ctrl+c")
        self.captured_once(whole.encode())
        with self.subTest("the same copy again"):
            self.drive("key ctrl+c")
            self.captured_once(whole.encode())
        with self.subTest("another text"):
            self.drive("key ctrl+Home", "key shift+End", "key ctrl+c")
            self.captured_once(first.encode())
        with self.subTest("the first text again"):
            self.drive("key ctrl+a", "key ctrl+c")
            self.captured_once(whole.encode())

if __name__ == "__main__":
    unittest.main()
