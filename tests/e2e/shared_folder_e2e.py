"""End-to-end tests of captures in a folder that other users may write (a sticky /tmp).

The program runs from such a folder with the user's own settings file, so that its capture file
lies there. Another user (nobody) plants links, files and pipes named quillnest.txt, before the
start or while the confirmation dialog waits: nothing is written through them, and the user is
told in the error box. The user's own link still works, there and in a folder of the user's own.
Run as root (another user is played through setuid); environment as for quillnest_e2e.
"""

import glob
import os
import shutil
import signal
import socket
import stat
import tempfile
import time
import unittest

from desktop import wait_until
from harness import APPEND, OVERWRITE, SETTLE, STEP_TIMEOUT, Program, read_file
from quillnest_e2e import DesktopTest

OTHER = 65534  # nobody
ORDINARY = 54321  # an ordinary user of the test's own, without an account or a home
ASK = APPEND.replace("File2=1", "File2=0")
PRECIOUS = b"precious\r\n"


def as_other(action, uid=OTHER):
    """Runs action() in a child process as the other user."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
            action()
            code = 0
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise AssertionError("the other user's step failed")


class SharedFolderTest(DesktopTest):

    def setUp(self):
        if os.geteuid() != 0:
            raise AssertionError("needs root to play another user")
        super().setUp()
        self.shared = self.folder(0o1777)
        # The user's own file elsewhere, which a planted link points at.
        self.own = self.folder(0o700)
        self.precious = os.path.join(self.own, "precious.txt")
        with open(self.precious, "wb") as f:
            f.write(PRECIOUS)

    def folder(self, mode):
        path = tempfile.mkdtemp(prefix="qn-e2e-shared-")
        self.addCleanup(shutil.rmtree, path, True)
        os.chmod(path, mode)
        return path

    def start(self, settings, folder=None):
        program = Program(self.desktop, folder=folder or self.shared, settings=settings).start()
        self.icon = program.icon()
        self.assertEqual(program.capture_path, os.path.join(folder or self.shared,
                                                            "quillnest.txt"))
        return program

    def error_box(self, program):
        def box():
            program.assert_running()
            return [w for w in self.desktop.search("--name", "quillnest")
                    if w != self.icon and self.desktop.window_name(w) == "quillnest"]
        return wait_until(box, STEP_TIMEOUT, "the error box")[0]

    def answer(self, window):
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(window)])
        self.desktop.keys("Return")
        wait_until(lambda: window not in self.desktop.search("--name", "."), STEP_TIMEOUT,
                   "the window to close")

    def plant_link(self, path, to=None):
        as_other(lambda: os.symlink(to or self.precious, path))

    def plant_file(self, path):
        def make():
            with open(path, "wb") as f:
                f.write(b"theirs\r\n")
            os.chmod(path, 0o666)
        as_other(make)

    def plant_pipe(self, path):
        def make():
            os.mkfifo(path)
            os.chmod(path, 0o666)
        as_other(make)
        reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        return reader

    def assert_untouched(self, path, reader=None):
        self.assertEqual(read_file(self.precious), PRECIOUS)
        if reader is not None:
            time.sleep(SETTLE)
            try:
                got = os.read(reader, 1)
            except BlockingIOError:  # a writer holds it open
                got = b""
            self.assertEqual(got, b"", "nothing reached the pipe")
        elif not os.path.islink(path):
            self.assertEqual(read_file(path), b"theirs\r\n")
        self.assertEqual(os.lstat(path).st_uid, OTHER, "what was planted is still there")

    def test_what_another_user_planted_before_the_start_receives_nothing(self):
        for mode, settings in (("append", APPEND), ("overwrite", OVERWRITE)):
            program = self.start(settings)
            capture = program.capture_path
            for number, plant in enumerate( ("link", "dangling link", "file", "pipe")):
                with self.subTest(mode=mode, plant=plant):
                    reader = None
                    if plant == "link":
                        self.plant_link(capture)
                    elif plant == "dangling link":
                        self.plant_link(capture, os.path.join(self.own, "new.txt"))
                    elif plant == "file":
                        self.plant_file(capture)
                    else:
                        reader = self.plant_pipe(capture)
                    # A new text each time: the same one again could pass for a manager's.
                    self.desktop.copy(b"secret %d" % number)
                    self.answer(self.error_box(program))
                    try:
                        self.assert_untouched(capture, reader)
                        self.assertFalse(os.path.exists(os.path.join(self.own, "new.txt")))
                    finally:
                        os.unlink(capture)
            # The program goes on: the user's own file is written as usual.
            self.desktop.copy(b"mine")
            program.wait_capture(b"mine\r\n")
            self.assertEqual(program.end(), 0)
            os.unlink(program.capture_path)
            os.unlink(program.settings_path)

    def test_a_link_swapped_in_while_the_dialog_waits_receives_nothing(self):
        # A folder open to all but not sticky: the other user may even move the user's file.
        open_folder = self.folder(0o777)
        for answer, button in (("yes", 40 + 37), ("no", 136 + 37)):
            for folder in (self.shared, open_folder):
                with self.subTest(answer=answer, sticky=folder == self.shared):
                    program = self.start(ASK, folder)
                    capture = program.capture_path
                    if folder == self.shared:
                        # The other user's file, whose owner may remove it.
                        self.plant_file(capture)
                    else:
                        with open(capture, "wb") as f:
                            f.write(b"theirs\r\n")
                    self.desktop.copy(b"secret")
                    dialog = self.desktop.find_window("FILE : %s 確認" % capture, STEP_TIMEOUT)
                    as_other(lambda: (os.rename(capture, capture + ".away"),
                                      os.symlink(self.precious, capture)))
                    self.desktop.click(dialog, button, 56 + 10)
                    self.answer(self.error_box(program))
                    self.assertEqual(read_file(self.precious), PRECIOUS)
                    self.assertEqual(read_file(capture + ".away"), b"theirs\r\n")
                    self.assertEqual(program.end(), 0)
                    for name in (capture, capture + ".away", program.settings_path):
                        os.unlink(name)

    def test_the_users_own_link_still_works(self):
        # In a folder of the user's own, and in the shared folder: appended and overwritten
        # through the link, which stays a link.
        private = self.folder(0o700)
        for folder in (private, self.shared):
            for settings, expected in ((APPEND, PRECIOUS + b"one\r\n"), (OVERWRITE, b"one\r\n")):
                with self.subTest(shared=folder == self.shared, settings=settings):
                    with open(self.precious, "wb") as f:
                        f.write(PRECIOUS)
                    program = self.start(settings, folder)
                    os.symlink(self.precious, program.capture_path)
                    self.desktop.copy(b"one")
                    wait_until(lambda: read_file(self.precious) == expected, STEP_TIMEOUT,
                               "the capture through the link")
                    self.assertTrue(stat.S_ISLNK(os.lstat(program.capture_path).st_mode))
                    self.assertEqual(program.end(), 0)
                    os.unlink(program.capture_path)
                    os.unlink(program.settings_path)

    def test_another_users_settings_file_is_neither_obeyed_nor_written_through(self):
        with self.subTest("another user's settings file beside the executable"):
            theirs = b"[Ope]\r\nFormOpen=0\r\nOpen=1\r\nFile2=1\r\n"
            ini = os.path.join(self.shared, "quillnest.ini")

            def plant():
                with open(ini, "wb") as f:
                    f.write(theirs)
            as_other(plant)
            program = Program(self.desktop, folder=self.shared).start()
            self.icon = program.icon()
            # Not obeyed: the defaults show the window at a copy instead of capturing it.
            self.desktop.copy(b"shown")
            program.main_window()
            self.assertEqual(program.end(), 0)
            self.assertEqual(read_file(ini), theirs)
            self.assertFalse(os.path.exists(os.path.join(self.shared, "quillnest.txt")))
            # The user's own settings went to the user's folder.
            self.assertIn(b"FormOpen=1", read_file(
                os.path.join(self.desktop.home, ".config", "quillnest", "quillnest.ini")))
        with self.subTest("the user's settings file swapped for a link while the program runs"):
            open_folder = self.folder(0o777)
            program = self.start(APPEND, open_folder)
            as_other(lambda: (os.rename(program.settings_path, program.settings_path + ".away"),
                              os.symlink(self.precious, program.settings_path)))
            # Ended by a signal, the program says on its error output what the box would show.
            program.end()
            self.assertEqual(read_file(self.precious), PRECIOUS)
            self.assertIn("に書き込めません", program.log_text())
            self.assertIn("別のユーザーのリンクです", program.log_text())


class OrdinaryUserTest(DesktopTest):
    """The program as an ordinary user without a login session or a home (a cron job's, or one
    started through su): its guard lives in a folder of its own in /tmp, which another user can
    neither take nor block, and what another user planted in the sticky folder receives
    nothing."""

    def setUp(self):
        if os.geteuid() != 0:
            raise AssertionError("needs root to play other users")
        super().setUp()
        # The guard's folders, and the one Qt makes for a user without a runtime folder (named
        # after the user, who has no name here).
        self.addCleanup(self.remove_ordinary_users_folders)
        self.shared = tempfile.mkdtemp(prefix="qn-e2e-shared-")
        self.addCleanup(shutil.rmtree, self.shared, True)
        os.chmod(self.shared, 0o1777)
        self.own = tempfile.mkdtemp(prefix="qn-e2e-own-")
        self.addCleanup(shutil.rmtree, self.own, True)
        os.chown(self.own, ORDINARY, ORDINARY)
        self.precious = os.path.join(self.own, "precious.txt")

        def write():
            with open(self.precious, "wb") as f:
                f.write(PRECIOUS)
        as_other(write, ORDINARY)

    def remove_ordinary_users_folders(self):
        for path in glob.glob("/tmp/quillnest-%d*" % ORDINARY):
            shutil.rmtree(path, True)  # the squatter's too
        for path in glob.glob("/tmp/runtime-*"):
            if os.lstat(path).st_uid == ORDINARY:
                shutil.rmtree(path, True)

    def start(self, settings=APPEND):
        """Starts the program in the shared folder as the ordinary user; settings None: a second
        start beside the first, with the first one's settings file."""
        program = Program(self.desktop, folder=self.shared, settings=settings)
        if settings is not None:
            os.chown(program.settings_path, ORDINARY, ORDINARY)
        env = self.desktop.env(XDG_RUNTIME_DIR="/nonexistent", HOME="/nonexistent",
                               XDG_CONFIG_HOME="/nonexistent")
        program.start(env=env, command=["setpriv", "--reuid=%d" % ORDINARY,
                                        "--regid=%d" % ORDINARY, "--clear-groups", "--",
                                        program.exe])
        if settings is not None:
            self.icon = program.icon()
        return program

    def squat(self):
        """Another user takes the guard's socket name and the name of its folder in /tmp."""
        ready, told = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(ready)
                os.setgroups([])
                os.setgid(OTHER)
                os.setuid(OTHER)
                held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                held.bind(b"\0quillnest/%d/%s/Ident6779" % (ORDINARY,
                                                            self.desktop.display.encode()))
                held.listen(8)
                os.mkdir("/tmp/quillnest-%d" % ORDINARY, 0o700)
                os.write(told, b"y")
                while True:
                    signal.pause()
            finally:
                os._exit(1)
        os.close(told)
        self.addCleanup(lambda: (os.kill(pid, signal.SIGKILL), os.waitpid(pid, 0)))
        self.assertEqual(os.read(ready, 1), b"y", "the other user's squat")
        os.close(ready)

    def test_another_user_can_neither_take_nor_block_the_guard(self):
        self.squat()
        first = self.start()
        self.desktop.copy(b"one")
        first.wait_capture(b"one\r\n")
        second = self.start(settings=None)
        self.assertEqual(second.wait_end(STEP_TIMEOUT), 0)
        first.assert_running()
        # The name the other user took first was passed over.
        folder = "/tmp/quillnest-%d-1" % ORDINARY
        self.assertEqual((os.lstat(folder).st_uid, os.lstat(folder).st_mode & 0o777),
                         (ORDINARY, 0o700))
        # Written once, by the first.
        self.desktop.copy(b"two")
        first.wait_capture(b"one\r\ntwo\r\n")
        first.assert_capture_stays(b"one\r\ntwo\r\n")
        self.assertEqual(first.end(), 0)

    def test_what_another_user_planted_receives_nothing(self):
        capture = os.path.join(self.shared, "quillnest.txt")
        as_other(lambda: os.symlink(self.precious, capture))
        program = self.start()
        self.desktop.copy(b"secret")
        box = wait_until(lambda: [w for w in self.desktop.search("--name", "quillnest")
                                  if w != self.icon and self.desktop.window_name(w) == "quillnest"],
                         STEP_TIMEOUT, "the error box")[0]
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(box)])
        self.desktop.keys("Return")
        time.sleep(SETTLE)
        self.assertEqual(read_file(self.precious), PRECIOUS)
        self.assertEqual(program.end(), 0)


if __name__ == "__main__":
    unittest.main()
