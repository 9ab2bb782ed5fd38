"""End-to-end tests of where the program keeps its files, its command line, and the installed
package.

CommandLineTest and PortableCopyTest run the built program (QN_PROGRAM). InstalledPackageTest
runs the installed /usr/bin/quillnest (QN_INSTALLED_PROGRAM) as an ordinary user; it is only
registered where the test script has built and installed the package, and fails when the
program is not there.
"""

import os
import pwd
import shutil
import subprocess
import tempfile
import time
import unittest

from desktop import Desktop, wait_until
from harness import APPEND, SETTLE, STEP_TIMEOUT, Program, read_settings
from quillnest_e2e import DesktopTest

PROGRAM = Desktop.built_program

INSTALLED = os.environ.get("QN_INSTALLED_PROGRAM", "")


def plain_env(**extra):
    """An environment without a display or a desktop session."""
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                           "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(extra)
    return env


def tree(folder):
    """Every path below folder, relative to it."""
    found = []
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


class CommandLineTest(unittest.TestCase):
    """The options end the program without a display, settings or lock."""

    def setUp(self):
        if not PROGRAM or not os.path.exists(PROGRAM):
            self.fail("QN_PROGRAM does not name the built program")
        self.root = tempfile.mkdtemp(prefix="qn-cli-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.folder = os.path.join(self.root, "my apps%")
        for folder in (self.home, self.runtime, self.folder):
            os.mkdir(folder, 0o700)
        self.exe = os.path.join(self.folder, "quillnest")
        shutil.copy2(PROGRAM, self.exe)

    def run_program(self, *args, **env):
        return subprocess.run([self.exe] + list(args), capture_output=True, timeout=60,
                              env=plain_env(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, **env))

    def test_help_and_version_print_and_touch_nothing(self):
        for option, expected in (("--help", b"Usage: quillnest [OPTION]\n"),
                                 ("-h", b"Usage: quillnest [OPTION]\n"),
                                 ("--version", b"quillnest 1.10\n")):
            with self.subTest(option):
                result = self.run_program(option)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(expected), result.stdout)
                self.assertEqual(result.stderr, b"")
        # No settings or capture beside it, nothing in the home folder, no lock.
        self.assertEqual(tree(self.root), ["home", "my apps%", "my apps%/quillnest", "runtime"])

    def test_a_wrong_option_prints_the_usage_to_stderr_and_exits_2(self):
        for args in (["--bogus"], ["-x"], ["-h", "extra"], ["file.txt"], ["--autostart"],
                     ["--autostart", "maybe"], ["--autostart=yes"], ["--help", "extra"],
                     ["--version", "--help"], ["--autostart", "on", "off"]):
            with self.subTest(args):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"quillnest: "), result.stderr)
                self.assertIn(b"\nUsage: quillnest [OPTION]\n", result.stderr)
        self.assertEqual(tree(self.home), [])

    def test_autostart_on_writes_a_valid_entry_and_off_removes_it(self):
        for config in (None, os.path.join(self.root, "config")):
            with self.subTest(config):
                env = {"XDG_CONFIG_HOME": config} if config else {}
                entry = os.path.join(config or os.path.join(self.home, ".config"),
                                     "autostart", "quillnest.desktop")
                result = self.run_program("--autostart", "on", **env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(("wrote %s\n" % entry).encode(), result.stdout)
                with open(entry) as f:
                    text = f.read()
                # Quoted, with the "%" of the folder's name escaped as the entry's rules want.
                self.assertIn('\nExec="%s"\n' % self.exe.replace("%", "%%"), text)
                # Removed with its package, the program is not started at the next login.
                self.assertIn("\nTryExec=%s\n" % self.exe, text)
                self.assertIn("\nName[ja]=", text)
                self.assertEqual(os.stat(os.path.dirname(entry)).st_mode & 0o777, 0o700)
                check = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                                       timeout=60)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

                result = self.run_program("--autostart=off", **env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(("removed %s\n" % entry).encode(), result.stdout)
                self.assertFalse(os.path.exists(entry))
                result = self.run_program("--autostart", "off", **env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"nothing to do", result.stdout)

    def test_an_unreadable_own_path_fails_at_start_up_and_writes_nothing(self):
        # A folder deeper than the system lets /proc/self/exe name: the program cannot learn
        # where it is, so it must not guess a place for its settings or captures.
        deep = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for _ in range(24):
                os.mkdir("d" * 200, dir_fd=deep)
                inner = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=deep)
                os.close(deep)
                deep = inner
            exe = os.open("quillnest", os.O_WRONLY | os.O_CREAT, 0o755, dir_fd=deep)
            with open(PROGRAM, "rb") as source, os.fdopen(exe, "wb") as target:
                shutil.copyfileobj(source, target)
            before = os.path.exists("/quillnest.txt"), os.path.exists("/.ini")
            result = subprocess.run(
                ["./quillnest"], capture_output=True, timeout=60, pass_fds=(deep,),
                preexec_fn=lambda: os.fchdir(deep),
                env=plain_env(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, DISPLAY=":0"))
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn(b"quillnest: cannot read the program's own path "
                          b"(/proc/self/exe: File name too long)", result.stderr)
            self.assertEqual(sorted(os.listdir("/proc/self/fd/%d" % deep)), ["quillnest"])
            self.assertEqual((os.path.exists("/quillnest.txt"), os.path.exists("/.ini")), before)
            self.assertEqual(tree(self.home), [])
        finally:
            os.close(deep)


class PortableCopyTest(DesktopTest):
    """A copy in a folder it may write keeps its files beside itself."""

    def test_a_portable_copy_keeps_its_own_settings_and_capture_file(self):
        program = Program(self.desktop, settings=APPEND).start()
        program.icon()
        self.desktop.copy(b"portable")
        program.wait_capture(b"portable\r\n")
        self.assertEqual(program.end(), 0)
        self.assertEqual(program.settings()[("Form", "Top")], "74")
        # Nothing went to the user's folders (caches, the window manager's log and the
        # instance lock among them, are not where settings or captures belong).
        self.assertEqual([p for p in tree(self.desktop.home) if not p.startswith(".cache")], [])

    def test_replacing_the_executable_while_it_runs_changes_neither_settings_nor_caption(self):
        program = Program(self.desktop, settings=APPEND).start()
        icon = program.icon()
        # As a package upgrade does: a new file renamed over the old one.
        shutil.copy2(PROGRAM, program.exe + ".new")
        os.rename(program.exe + ".new", program.exe)
        self.assertTrue(os.readlink("/proc/%d/exe" % program.process.pid).endswith(" (deleted)"))

        # A capture that fails shows the error box, captioned with the application's title.
        os.mkdir(program.capture_path)
        self.desktop.copy(b"fails")
        box = wait_until(lambda: [w for w in self.desktop.search("--name", "quillnest")
                                  if w != icon and self.desktop.window_name(w) == "quillnest"],
                         STEP_TIMEOUT, "the error box captioned 'quillnest'")[0]
        self.assertEqual(self.desktop.search("--name", "deleted"), [])
        self.desktop.run(["xdotool", "windowfocus", "--sync", str(box)])
        self.desktop.keys("Return")
        wait_until(lambda: box not in self.desktop.search("--name", "quillnest"), STEP_TIMEOUT,
                   "the error box to close")
        os.rmdir(program.capture_path)

        self.desktop.copy(b"after")
        program.wait_capture(b"after\r\n")
        self.assertEqual(program.end(), 0)
        self.assertEqual(program.settings()[("Ope", "FormOpen")], "0")
        self.assertEqual(sorted(name for name in os.listdir(program.folder)
                                if name.endswith(".ini")), ["quillnest.ini"])


class InstalledProgram(Program):
    """The installed program, run as an ordinary user with a home folder of its own."""

    def __init__(self, desktop, user, base):
        self.session = self.desktop = desktop
        self.user = user
        self.home = os.path.join(base, "home")
        self.folder = os.path.dirname(INSTALLED)
        self.exe = INSTALLED
        self.settings_path = os.path.join(self.home, ".config", "quillnest", "quillnest.ini")
        self.capture_path = os.path.join(self.home, "Docs", "quillnest.txt")
        self.log = os.path.join(desktop.root, "installed.log")
        self.opener = os.path.join(base, "bin")
        self.runtime = os.path.join(base, "runtime")
        self.process = None

    def start(self):
        env = self.desktop.env(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, USER=self.user.pw_name,
                               LOGNAME=self.user.pw_name,
                               PATH=self.opener + os.pathsep + os.environ.get("PATH", os.defpath))
        env.pop("XDG_CONFIG_HOME")
        self.process = self.desktop.spawn(
            ["setpriv", "--reuid=%d" % self.user.pw_uid, "--regid=%d" % self.user.pw_gid,
             "--clear-groups", "--", self.exe], log=self.log, cwd="/", env=env)
        return self


class InstalledPackageTest(DesktopTest):
    """The package's /usr/bin/quillnest, run by a user who may not write /usr/bin."""

    def setUp(self):
        if not INSTALLED or not os.path.exists(INSTALLED):
            self.fail("the installed program %r is missing: install the package first" %
                      INSTALLED)
        super().setUp()
        self.user = pwd.getpwnam("nobody")
        base = tempfile.mkdtemp(prefix="qn-user-")
        self.addCleanup(shutil.rmtree, base, True)
        os.chmod(base, 0o755)
        for name in ("home", "runtime", "home/.config"):
            os.mkdir(os.path.join(base, name), 0o700)
        os.mkdir(os.path.join(base, "bin"), 0o755)
        # The documents folder is named but not there yet.
        with open(os.path.join(base, "home/.config/user-dirs.dirs"), "w") as f:
            f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOCUMENTS_DIR="$HOME/Docs"\n')
        opener = os.path.join(base, "bin", "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" >> "$HOME/opened"\n')
        os.chmod(opener, 0o755)
        for top, dirs, files in os.walk(base):
            for name in dirs + files:
                path = os.path.join(top, name)
                if not path.startswith(os.path.join(base, "bin")):
                    os.chown(path, self.user.pw_uid, self.user.pw_gid)
        self.base = base

    def test_the_package_depends_on_a_font_that_draws_its_japanese(self):
        """Installed without recommends, the package still brings a Japanese font, and the
        captions' font resolves to one that covers Japanese (else every caption is boxes)."""
        def field(name):
            return subprocess.run(["dpkg-query", "-W", "-f=${%s}" % name, "quillnest"],
                                  capture_output=True, text=True, check=True).stdout
        fonts = [alternative.split()[0]
                 for group in field("Depends").split(",") if "fonts-" in group
                 for alternative in group.split("|")]
        self.assertTrue(fonts, "no font among the dependencies: %s" % field("Depends"))
        self.assertNotIn("fonts-", field("Recommends"))
        installed = [f for f in fonts if subprocess.run(
            ["dpkg-query", "-W", "-f=${Status}", f], capture_output=True,
            text=True).stdout == "install ok installed"]
        self.assertTrue(installed, "none of %s is installed" % fonts)
        files = subprocess.run(["dpkg", "-L"] + installed, capture_output=True, text=True,
                               check=True).stdout.split()
        japanese = subprocess.run(["fc-list", ":lang=ja", "file"], capture_output=True,
                                  text=True, check=True).stdout
        self.assertTrue(any(f + ":" in japanese for f in files),
                        "the dependency's fonts do not cover Japanese")
        # The family the forms ask for (a Windows one), then the program's fallback: what
        # fontconfig gives for the captions covers Japanese.
        for family in ("ＭＳ Ｐゴシック", "IPAPGothic"):
            with self.subTest(family):
                matched = subprocess.run(["fc-match", "-f", "%{file}", family + ":lang=ja"],
                                         capture_output=True, text=True, check=True).stdout
                self.assertIn(matched + ":", japanese)

    def test_captures_go_to_the_documents_folder_and_settings_to_the_config_folder(self):
        program = InstalledProgram(self.desktop, self.user, self.base).start()
        icon = program.icon()
        # Show-first off from the menu: the next text is written at once.
        self.open_tray_menu(icon)
        self.desktop.keys("Down", "Return")  # ファイル作成前にフォームを表示
        time.sleep(SETTLE)  # the choice is handled from the program's queue; nothing shows it
        self.desktop.copy(b"installed\n")
        program.wait_capture(b"installed\r\n")
        docs = os.path.dirname(program.capture_path)
        self.assertEqual(os.stat(docs).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(program.capture_path).st_uid, self.user.pw_uid)
        wait_until(lambda: os.path.exists(os.path.join(program.home, "opened")), STEP_TIMEOUT,
                   "the opener")
        self.assertEqual(program.end(), 0)

        settings = read_settings(program.settings_path)
        self.assertEqual(settings[("Ope", "FormOpen")], "0")
        config = os.path.dirname(program.settings_path)
        self.assertEqual(os.stat(config).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(program.settings_path).st_uid, self.user.pw_uid)
        for name in ("quillnest.ini", "quillnest.txt"):
            self.assertFalse(os.path.exists(os.path.join(os.path.dirname(INSTALLED), name)))

        # The next start reads them back: show-first stays off, so the next text goes straight
        # to the same file, and the same-name question names it.
        program = InstalledProgram(self.desktop, self.user, self.base).start()
        program.icon()
        self.desktop.copy(b"again\n")
        self.desktop.find_window("FILE : %s 確認" % program.capture_path, STEP_TIMEOUT)
        self.assertFalse(program.main_window_visible())
        self.assertEqual(program.end(), 0)
        self.assertEqual(read_settings(program.settings_path)[("Ope", "FormOpen")], "0")


if __name__ == "__main__":
    unittest.main()
