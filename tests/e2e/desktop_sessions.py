"""Private GNOME and KDE Plasma sessions for driving the real program as their users run it.

GnomeSession: gnome-shell headless (mutter, with the Xwayland it starts), with or without the
AppIndicator extension (the StatusNotifierItem host of GNOME's top bar). It offers no clipboard
control: the program runs through Xwayland there.
KdeSession: kwin_wayland on a virtual output with its Xwayland, kactivitymanagerd, kded5 (the
StatusNotifierWatcher) and plasmashell (the tray and klipper). The program runs natively there,
with clipboard control.

Each owns what a session has (as WaylandSession does for sway): its user (`nobody` when run as
root), runtime folder, session bus (and for GNOME a stand-in system bus), socket names and
processes; close() ends them all, and what the desktop started from them.
"""

import grp
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import time

from desktop import LineReader, Timeout, stop, wait_until
from wayland_session import START_TIMEOUT, WaylandSession

WIDTH, HEIGHT = 1280, 800
APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
KDE_LIBEXEC = "/usr/lib/x86_64-linux-gnu/libexec"

_serial = 0


def _socket_name(desktop):
    global _serial
    _serial += 1
    return "qn-%s-%d-%d" % (desktop, os.getpid(), _serial)


def _stat(pid):
    """(parent id, start time) of a process, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            # "pid (comm) state ppid ...": comm may hold spaces and parentheses.
            fields = f.read().rsplit(b")", 1)[1].split()
    except OSError:
        return None
    return int(fields[1]), int(fields[19])


def _children(pid):
    """The process ids whose parent is `pid`."""
    return [int(entry) for entry in os.listdir("/proc")
            if entry.isdigit() and (_stat(int(entry)) or (None,))[0] == pid]


def _command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def require(*tools):
    """Fails (never skips) when a tool of the desktop is missing."""
    missing = [t for t in tools if not (shutil.which(t) or os.path.exists(t))]
    if missing:
        raise AssertionError("not installed: %s (scripts/install-deps.sh installs them)"
                             % ", ".join(missing))


class DesktopSession(WaylandSession):
    """What both desktops share: the folders, the bus, the user, the teardown."""

    desktop_env = {}

    def __init__(self):
        self.processes = []
        self.x_display = self.xauthority = None
        self.root = tempfile.mkdtemp(prefix="qn-%s-" % self.name)
        os.chmod(self.root, 0o755)
        self._choose_user()
        try:
            self.runtime = self.folder("runtime")
            self.home = self.folder("home")
            self._install_opener()
            self.bus_address = self._start_bus()
            self._start_desktop()
        except BaseException:
            self.close()
            raise

    def _choose_user(self):
        if os.geteuid() == 0:
            self.uid = pwd.getpwnam("nobody").pw_uid
            self.gid = grp.getgrnam("nogroup").gr_gid
            self.as_user = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                            "--clear-groups", "--pdeathsig", "KILL", "--"]
        else:
            self.uid, self.gid, self.as_user = os.geteuid(), os.getegid(), []

    def log_path(self, name):
        return os.path.join(self.root, name + ".log")

    def log_tail(self, name):
        try:
            with open(self.log_path(name), "rb") as f:
                return f.read().decode(errors="replace")[-3000:]
        except OSError:
            return ""

    def env(self, **extra):
        base = dict(self.desktop_env, DISPLAY=self.x_display, XAUTHORITY=self.xauthority,
                    NO_AT_BRIDGE="1", GTK_A11Y="none")
        base.update(extra)
        return super().env(**base)

    def close(self):
        # The desktop starts programs of its own (bus-activated services, Xwayland) that are
        # not in our list: found below ours before these end, and ended after them unless they
        # went with them (the start time tells a process from a later one with its id).
        pids = [p.pid for p in self.processes if p.poll() is None]
        below = []
        while pids:
            for child in _children(pids.pop()):
                below.append((child, _stat(child)))
                pids.append(child)
        super().close()
        for pid, stat in reversed(below):
            now = _stat(pid)
            if stat and now and now[1] == stat[1]:
                try:
                    os.kill(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass

    def bus_has(self, name):
        out = self.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.NameHasOwner", name], check=False)
        return "true" in out

    def wait_bus_name(self, name, process, log):
        def there():
            if process.poll() is not None:
                raise AssertionError("%s ended (%d): %s" % (log, process.returncode,
                                                           self.log_tail(log)))
            return self.bus_has(name)
        wait_until(there, START_TIMEOUT, "%s on the session bus" % name, interval=0.2)

    def _find_xwayland(self, parent):
        """DISPLAY and XAUTHORITY of the Xwayland that `parent` started."""
        def find():
            for child in _children(parent):
                args = _command_line(child)
                if args and os.path.basename(args[0]) == "Xwayland":
                    display = next((a for a in args if re.fullmatch(r":\d+", a)), None)
                    auth = args[args.index("-auth") + 1] if "-auth" in args else None
                    return display, auth
            return None
        self.x_display, self.xauthority = wait_until(find, START_TIMEOUT, "Xwayland",
                                                     interval=0.1)

    def registered_items(self):
        """The items the desktop's StatusNotifierWatcher holds."""
        return self.run(["gdbus", "call", "--session", "--dest", WATCHER_NAME, "--object-path",
                         "/StatusNotifierWatcher", "--method",
                         "org.freedesktop.DBus.Properties.Get", WATCHER_NAME,
                         "RegisteredStatusNotifierItems"], check=False)

    def watch_bus(self, rule):
        """A dbus-monitor of the session bus for `rule`; its lines in `.lines`."""
        monitor = self.spawn(["dbus-monitor", "--session", rule], stdout=subprocess.PIPE)
        monitor.lines = LineReader(monitor.stdout, "dbus-monitor")
        # It prints the NameAcquired signal of its own connection once it listens.
        deadline = time.monotonic() + START_TIMEOUT
        while b"NameAcquired" not in monitor.lines.readline(deadline - time.monotonic()):
            pass
        return monitor


class GnomeSession(DesktopSession):
    """gnome-shell --headless; `extension`: with the AppIndicator extension (the tray)."""

    name = "gnome"
    name_of_shell = "gnome-shell"
    desktop_env = {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
                   "XDG_SESSION_DESKTOP": "gnome", "GSETTINGS_BACKEND": None}

    def __init__(self, extension=True):
        self.extension = extension
        super().__init__()

    def _start_desktop(self):
        require("gnome-shell", "Xwayland", "dbus-daemon", "gsettings")
        if self.extension:
            require("/usr/share/gnome-shell/extensions/" + APPINDICATOR)
        # gnome-shell gives up without a system bus; nothing needs to answer on this one.
        system = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=%s/system_bus" % self.runtime,
                             "--print-address=1"], stdout=subprocess.PIPE)
        self.system_bus = LineReader(system.stdout, "dbus-daemon").readline(
            START_TIMEOUT).decode()
        self.desktop_env = dict(self.desktop_env, DBUS_SYSTEM_BUS_ADDRESS=self.system_bus)
        extensions = "['%s']" % APPINDICATOR if self.extension else "@as []"
        self.run(["gsettings", "set", "org.gnome.shell", "disable-user-extensions", "false"])
        self.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", extensions])
        name = _socket_name("gnome")
        self.shell = self.spawn(
            ["gnome-shell", "--headless", "--wayland", "--wayland-display=" + name,
             "--virtual-monitor", "%dx%d" % (WIDTH, HEIGHT)],
            log=self.log_path("gnome-shell"), env=self.env(WAYLAND_DISPLAY=None, DISPLAY=None,
                                                            XAUTHORITY=None))

        def started():
            if self.shell.poll() is not None:
                raise AssertionError("gnome-shell ended (%d): %s" % (
                    self.shell.returncode, self.log_tail("gnome-shell")))
            return "GNOME Shell started" in self.log_tail("gnome-shell")
        wait_until(started, START_TIMEOUT, "GNOME Shell to start", interval=0.1)
        self.wayland_display = name
        self._find_xwayland(self.shell.pid)
        if self.extension:
            self.wait_bus_name(WATCHER_NAME, self.shell, "gnome-shell")
        elif self.bus_has(WATCHER_NAME):
            raise AssertionError("a StatusNotifierWatcher without the extension")


class KdeSession(DesktopSession):
    """kwin_wayland on a virtual output, kded5 and plasmashell (klipper in its tray)."""

    name = "kde"
    name_of_shell = "plasmashell"
    desktop_env = {"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                   "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                   "QT_QUICK_BACKEND": "software", "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"}

    def _start_desktop(self):
        tools = ["kwin_wayland", "kded5", "plasmashell", "Xwayland",
                 os.path.join(KDE_LIBEXEC, "kactivitymanagerd"),
                 "/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so"]
        require(*tools)
        # The installed binary carries a file capability that a container's bounding set may
        # lack (exec then fails); a plain copy runs the same code.
        kwin = os.path.join(self.bin, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        name = _socket_name("kde")
        self.kwin = self.spawn(
            [kwin, "--virtual", "--xwayland", "--socket", name, "--width", str(WIDTH),
             "--height", str(HEIGHT), "--no-lockscreen", "--no-global-shortcuts"],
            log=self.log_path("kwin"), env=self.env(WAYLAND_DISPLAY=None, DISPLAY=None,
                                                     XAUTHORITY=None))

        def socket():
            if self.kwin.poll() is not None:
                raise AssertionError("kwin_wayland ended (%d): %s" % (
                    self.kwin.returncode, self.log_tail("kwin")))
            return os.path.exists(os.path.join(self.runtime, name))
        wait_until(socket, START_TIMEOUT, "the KWin socket", interval=0.1)
        self.wayland_display = name
        self._find_xwayland(self.kwin.pid)
        qt = {"QT_QPA_PLATFORM": "wayland"}
        self.spawn([os.path.join(KDE_LIBEXEC, "kactivitymanagerd")],
                   log=self.log_path("kactivitymanagerd"), env=self.env(**qt))
        kded = self.spawn(["kded5"], log=self.log_path("kded5"), env=self.env(**qt))
        self.wait_bus_name(WATCHER_NAME, kded, "kded5")
        self.plasma = self.spawn(["plasmashell", "--no-respawn"], log=self.log_path("plasmashell"),
                                 env=self.env(**qt))
        self.wait_bus_name("org.kde.klipper", self.plasma, "plasmashell")

        def host():
            if self.plasma.poll() is not None:
                raise AssertionError("plasmashell ended (%d): %s" % (
                    self.plasma.returncode, self.log_tail("plasmashell")))
            return "true" in self.run(
                ["gdbus", "call", "--session", "--dest", WATCHER_NAME, "--object-path",
                 "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                 WATCHER_NAME, "IsStatusNotifierHostRegistered"], check=False)
        wait_until(host, START_TIMEOUT, "plasmashell's tray", interval=0.2)
