"""A private Wayland session for driving the real program: a headless sway, a session bus with
a StatusNotifierWatcher, and Wayland clients, all run as an unprivileged user.

sway refuses to run as root, so when the tests run as root every process of the session (the
program and the clients included) runs as `nobody`, in folders owned by that user. Every process
started here is ended by close(), and by the kernel when the test process dies without closing.
"""

import grp
import os
import pwd
import shutil
import subprocess
import tempfile
import time

from desktop import LineReader, Timeout, _die_with_parent, stop, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
WATCHER = os.path.join(HERE, "sni_watcher.py")
START_TIMEOUT = 60

SWAY_CONFIG = "output HEADLESS-1 resolution 1280x800\nxwayland disable\n"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"


class WaylandSession:

    def __init__(self, bus=True):
        self.processes = []
        self.root = tempfile.mkdtemp(prefix="qn-wl-")
        os.chmod(self.root, 0o755)
        if os.geteuid() == 0:
            self.uid = pwd.getpwnam("nobody").pw_uid
            self.gid = grp.getgrnam("nogroup").gr_gid
            self.as_user = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                            "--clear-groups", "--pdeathsig", "KILL", "--"]
        else:
            self.uid, self.gid, self.as_user = os.geteuid(), os.getegid(), []
        try:
            self.runtime = self.folder("runtime")
            self.home = self.folder("home")
            self._install_opener()
            self._start_sway()
            self.bus_address = self._start_bus() if bus else "unix:path=/nonexistent"
            self.watcher = self._start_watcher() if bus else None
        except BaseException:
            self.close()
            raise

    def folder(self, name=None):
        """A new folder owned by the session's user."""
        path = os.path.join(self.root, name) if name else tempfile.mkdtemp(dir=self.root)
        os.makedirs(path, mode=0o700, exist_ok=True)
        self.give(path)
        return path

    def give(self, path):
        os.chown(path, self.uid, self.gid)

    # --- the program under test (harness.Program) ------------------------------------------

    built_program = os.environ.get("QN_PROGRAM", "")

    def program_folder(self):
        return self.folder()

    def program_command(self, exe):
        return [exe]

    # --- processes -------------------------------------------------------------------------

    def env(self, **extra):
        env = {"PATH": self.bin + os.pathsep + os.environ.get("PATH", os.defpath),
               "XDG_RUNTIME_DIR": self.runtime, "HOME": self.home,
               "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "WAYLAND_DISPLAY": getattr(self, "wayland_display", ""),
               "DBUS_SESSION_BUS_ADDRESS": getattr(self, "bus_address", "unix:path=/nonexistent"),
               "LANG": "C.UTF-8"}
        for name in ("LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def spawn(self, args, log=None, **kwargs):
        out = open(log, "ab") if log else subprocess.DEVNULL
        try:
            process = subprocess.Popen(self.as_user + list(args),
                                       env=kwargs.pop("env", self.env()),
                                       stdout=kwargs.pop("stdout", out),
                                       stderr=kwargs.pop("stderr", out),
                                       start_new_session=True, preexec_fn=_die_with_parent,
                                       **kwargs)
        finally:
            if log:
                out.close()
        self.processes.append(process)
        return process

    def run(self, args, timeout=20, check=True):
        result = subprocess.run(self.as_user + list(args), env=self.env(), capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError("%s failed (%d): %s" % (args, result.returncode,
                                                         result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        self.processes.clear()
        shutil.rmtree(self.root, ignore_errors=True)

    # --- the session -----------------------------------------------------------------------

    def _install_opener(self):
        # Notes what it was asked to open instead of starting anything.
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        os.chmod(self.bin, 0o755)
        self.opened_log = os.path.join(self.folder("opened"), "log")
        script = os.path.join(self.bin, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nfor arg in "$@"; do printf "%%s\\n" "$arg"; done >> "%s"\n'
                    % self.opened_log)
        os.chmod(script, 0o755)

    def opened(self):
        try:
            with open(self.opened_log, "rb") as f:
                return f.read().decode(errors="replace").splitlines()
        except FileNotFoundError:
            return []

    def _start_sway(self):
        config = os.path.join(self.root, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        self.sway = self.spawn(
            ["sway", "-c", config], log=os.path.join(self.root, "sway.log"),
            env=self.env(WAYLAND_DISPLAY=None, WLR_BACKENDS="headless",
                         WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman"))

        def socket():
            if self.sway.poll() is not None:
                raise AssertionError("sway ended: %s" % self.sway_log())
            names = [n for n in os.listdir(self.runtime)
                     if n.startswith("wayland-") and not n.endswith(".lock")]
            return names[0] if names else None
        self.wayland_display = wait_until(socket, START_TIMEOUT, "the sway socket")

    def sway_log(self):
        with open(os.path.join(self.root, "sway.log"), "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def _start_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--address=unix:path=%s/bus" % self.runtime, "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = LineReader(bus.stdout, "dbus-daemon").readline(START_TIMEOUT).decode()
        if not address.startswith("unix:"):
            raise AssertionError("dbus-daemon gave no address: %r" % address)
        return address

    def _start_watcher(self):
        watcher = self.spawn(["python3", WATCHER], stdout=subprocess.PIPE)
        watcher.lines = LineReader(watcher.stdout, "the StatusNotifierWatcher")
        if watcher.lines.readline(START_TIMEOUT) != b"ready":
            raise AssertionError("the StatusNotifierWatcher did not start")
        return watcher

    def registered_item(self, timeout=START_TIMEOUT):
        """The next registration the watcher saw: (service, object path, sender)."""
        line = self.watcher.lines.readline(timeout).decode()
        word, service, path, sender = line.split(" ")
        assert word == "registered", line
        return service, path, sender

    def bus_pid(self, name):
        """The process id behind a bus name."""
        out = self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.GetConnectionUnixProcessID", name])
        # "(uint32 1234,)"
        return int(out.strip().strip("(),").split()[-1])

    def item_property(self, service, path, name):
        return self.run(["gdbus", "call", "--session", "--dest", service, "--object-path", path,
                         "--method", "org.freedesktop.DBus.Properties.Get",
                         "org.kde.StatusNotifierItem", name]).strip()

    # --- clipboard -------------------------------------------------------------------------

    def copy(self, data, mime_type=None, primary=False):
        """Copies bytes with wl-copy; returns the owner process (it ends once replaced)."""
        args = ["wl-copy", "--foreground"] + (["--type", mime_type] if mime_type else [])
        args += ["--primary"] if primary else []
        process = self.spawn(args, stdin=subprocess.PIPE)
        process.stdin.write(data)
        process.stdin.close()
        return process

    def paste_types(self):
        return self.run(["wl-paste", "--list-types"], check=False).split()
