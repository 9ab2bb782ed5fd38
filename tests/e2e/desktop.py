"""A private X desktop for driving the real program: Xvfb, a window manager, a tray host and X
clients.

Every process started here is killed by close(), and by the kernel when this process dies
without closing (a test runner's timeout kill); every wait is bounded.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import weakref

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1
_open_desktops = weakref.WeakSet()


def _die_with_parent(parent=os.getpid()):
    """Runs in the child before exec: SIGKILL it when the test process dies."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    # The parent may have died before the request took effect.
    if os.getppid() != parent:
        os._exit(1)


def _close_on_sigterm(signum, frame):
    for desktop in list(_open_desktops):
        desktop.close()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


class Timeout(AssertionError):
    pass


def wait_until(condition, timeout, what, interval=0.02):
    """Polls condition() until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class LineReader:
    """Lines from a child's output pipe, each read with a deadline."""

    def __init__(self, stream, name):
        self.fd = stream.fileno()
        self.name = name
        self.buffer = b""

    def readline(self, timeout):
        """The next line without its end; timeout None waits as long as the pipe is open."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                raise Timeout("timed out after %.1f s waiting for output of %s" %
                              (timeout, self.name))
            if select.select([self.fd], [], [], left)[0]:
                chunk = os.read(self.fd, 4096)
                if not chunk:
                    raise Timeout("%s closed its output" % self.name)
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def wait_for(self, wanted, timeout):
        """Skips lines until one equals `wanted`."""
        deadline = time.monotonic() + timeout
        while self.readline(max(deadline - time.monotonic(), 0)) != wanted:
            pass


# The window managers a desktop can run; QN_E2E_WM picks the default one ("none" for none).
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    # Its settings come over a session bus of its own.
    "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"],
}
DEFAULT_WM = os.environ.get("QN_E2E_WM") or "openbox"


MENU_TYPES = {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}

class Desktop:
    """Xvfb on a free display with a window manager and trayer as the notification area.

    wm: a key of WINDOW_MANAGERS, or None for a desktop without a window manager."""

    def __init__(self, tray=True, width=1024, height=768, wm=DEFAULT_WM):
        if wm == "none":
            wm = None
        self.wm = wm
        self.width, self.height = width, height
        self.bus_address = None
        self.root = tempfile.mkdtemp(prefix="qn-e2e-")
        self.processes = []
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home, 0o700)
        self._install_opener()
        _open_desktops.add(self)
        if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
            signal.signal(signal.SIGTERM, _close_on_sigterm)
        try:
            self._start_x(width, height)
            if wm:
                self.start_wm(wm)
            if tray:
                self.start_tray()
        except BaseException:
            self.close()
            raise

    # --- processes -------------------------------------------------------------------------

    def env(self, **extra):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        # Unless started here, a bus that cannot be reached: without an address libdbus would
        # launch a daemon.
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   DBUS_SESSION_BUS_ADDRESS=self.bus_address or "unix:path=/nonexistent",
                   PATH=self.bin + os.pathsep + os.environ.get("PATH", os.defpath))
        env.update(extra)
        return env

    def spawn(self, args, log=None, **kwargs):
        out = open(log, "ab") if log else subprocess.DEVNULL
        try:
            process = subprocess.Popen(args, env=kwargs.pop("env", self.env()),
                                       stdout=kwargs.pop("stdout", out),
                                       stderr=kwargs.pop("stderr", out),
                                       start_new_session=True, preexec_fn=_die_with_parent,
                                       **kwargs)
        finally:
            if log:
                out.close()
        self.processes.append(process)
        return process

    def run(self, args, timeout=20, input=None, check=True):
        result = subprocess.run(args, env=self.env(), input=input, capture_output=True,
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
        _open_desktops.discard(self)

    # --- the program under test (harness.Program) ------------------------------------------

    built_program = os.environ.get("QN_PROGRAM", "")

    def program_folder(self):
        return tempfile.mkdtemp(prefix="prog-", dir=self.root)

    def give(self, path):
        """The program runs as the test's user: its files need no other owner."""

    def program_command(self, exe):
        return [exe]

    # --- opening documents ----------------------------------------------------------------

    def _install_opener(self):
        # The real opener would start whatever the machine associates with a file, outside
        # this desktop's control: this one only notes what it was asked to open.
        self.bin = os.path.join(self.root, "bin")
        os.mkdir(self.bin)
        self.opened_log = os.path.join(self.root, "opened")
        script = os.path.join(self.bin, "xdg-open")
        with open(script, "w") as f:
            f.write('#!/bin/sh\n'
                    '{ printf "cwd %%s\\n" "$(pwd -P)"\n'
                    '  for arg in "$@"; do printf "arg %%s\\n" "$arg"; done\n'
                    '  echo end; } >> "%s"\n' % self.opened_log)
        os.chmod(script, 0o755)

    def opened(self):
        """What the opener was asked for so far: a list of (working directory, [arguments])."""
        try:
            with open(self.opened_log, "rb") as f:
                lines = f.read().decode(errors="replace").split("\n")
        except FileNotFoundError:
            return []
        calls, cwd, args = [], None, []
        for line in lines:
            if line.startswith("cwd "):
                cwd, args = line[4:], []
            elif line.startswith("arg "):
                args.append(line[4:])
            elif line == "end":
                calls.append((cwd, args))
        return calls

    # --- X server and tray ----------------------------------------------------------------

    def _start_x(self, width, height):
        read_fd, write_fd = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                 "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True, preexec_fn=_die_with_parent)
            self.processes.append(self.xvfb)
            os.close(write_fd)
            write_fd = -1
            number = b""
            deadline = time.monotonic() + 30
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or self.xvfb.poll() is not None:
                    raise Timeout("Xvfb did not start")
                if not select.select([read_fd], [], [], min(left, 0.5))[0]:
                    continue
                chunk = os.read(read_fd, 16)
                if not chunk:
                    raise Timeout("Xvfb did not report its display")
                number += chunk
        finally:
            os.close(read_fd)
            if write_fd >= 0:
                os.close(write_fd)
        self.display = ":" + number.decode().strip()

    def start_wm(self, name):
        self.wm_process = self.spawn(WINDOW_MANAGERS[name])
        # Managing starts once the manager names itself on the root window.
        wait_until(self.wm_name, 60, "the window manager %s" % name)

    def wm_name(self):
        """The running window manager's name, or None."""
        check = self.root_property("_NET_SUPPORTING_WM_CHECK")
        if not check:
            return None
        result = subprocess.run(["xprop", "-id", str(check[0]), "_NET_WM_NAME"], env=self.env(),
                                capture_output=True, timeout=10)
        text = result.stdout.decode(errors="replace")
        return text.split("=", 1)[1].strip().strip('"') if "=" in text else None

    def start_tray(self, attempts=3, height=24):
        """Starts trayer. Now and then, on a busy machine, its panel never shows: a trayer that
        ended or shows nothing within 20 s is started afresh, and its output is reported."""
        log = os.path.join(self.root, "trayer.log")
        for attempt in range(1, attempts + 1):
            self.tray = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                    "request", "--height", str(height), "--SetDockType", "true",
                                    "--transparent", "false"], log=log)
            try:
                wait_until(lambda: self.tray.poll() is None and self.search("--class", "trayer"),
                           20, "the tray host")
                return
            except Timeout:
                state = ("ended with %s" % self.tray.returncode if self.tray.poll() is not None
                         else "running, no panel")
                stop(self.tray)
                with open(log, "ab") as f:
                    f.write(b"-- attempt %d: %s\n" % (attempt, state.encode()))
        with open(log, "rb") as f:
            raise Timeout("the tray host did not show after %d starts; trayer said: %s"
                          % (attempts, f.read().decode(errors="replace")))

    # --- session bus and StatusNotifier tray ----------------------------------------------

    def start_session_bus(self):
        """A private session bus for this desktop; its clients are started after this."""
        config = os.path.join(self.root, "session-bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    '<busconfig><type>session</type>'
                    '<listen>unix:path=%s</listen><auth>EXTERNAL</auth>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n'
                    % os.path.join(self.root, "bus"))
        bus = self.spawn(["dbus-daemon", "--config-file=" + config, "--nofork",
                          "--print-address=1"], stdout=subprocess.PIPE)
        self.bus_address = LineReader(bus.stdout, "dbus-daemon").readline(20).decode()

    def start_sni_tray(self):
        """A StatusNotifier watcher and host (a panel of its own at the top of the screen)."""
        if not self.bus_address:
            self.start_session_bus()
        log = os.path.join(self.root, "sni-tray.log")
        self.sni_watcher = self.spawn(["status-notifier-watcher"], log=log)
        wait_until(lambda: self.bus_name_owner("org.kde.StatusNotifierWatcher"), 20,
                   "the StatusNotifier watcher")
        self.sni_host = self.spawn(["gtk-sni-tray-standalone", "--top", "--beginning"], log=log)
        wait_until(lambda: "true" in self.bus_property(
            "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
            "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), 20,
            "the StatusNotifier host")
        self.sni_host_window = wait_until(
            lambda: self.search("--name", "gtk-sni-tray-standalone"), 20, "the host's panel")[0]

    def gdbus(self, *args, check=True):
        result = subprocess.run(["gdbus"] + list(args), env=self.env(), capture_output=True,
                                timeout=20)
        if check and result.returncode != 0:
            raise AssertionError("gdbus %s failed: %s" % (args, result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def bus_name_owner(self, name):
        out = self.gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method",
                         "org.freedesktop.DBus.NameHasOwner", name, check=False)
        return "true" in out

    def bus_property(self, service, path, interface, name):
        return self.gdbus("call", "--session", "--dest", service, "--object-path", path,
                          "--method", "org.freedesktop.DBus.Properties.Get", interface, name,
                          check=False)

    # --- windows --------------------------------------------------------------------------

    def search(self, *criteria, visible=True):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + list(criteria)
        result = subprocess.run(args, env=self.env(), capture_output=True, timeout=10)
        return [int(line) for line in result.stdout.split()]

    def window_name(self, window):
        result = subprocess.run(["xdotool", "getwindowname", str(window)], env=self.env(),
                                capture_output=True, timeout=10)
        return result.stdout.decode(errors="replace").rstrip("\n")

    def window_types(self, window):
        """The window's _NET_WM_WINDOW_TYPE names (empty when it has none or is gone)."""
        result = subprocess.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"],
                                env=self.env(), capture_output=True, timeout=10)
        text = result.stdout.decode(errors="replace")
        if "=" not in text:
            return []
        return [name.strip() for name in text.split("=", 1)[1].split(",")]

    def _property(self, args, name):
        result = subprocess.run(["xprop"] + args + [name], env=self.env(), capture_output=True,
                                timeout=10)
        text = result.stdout.decode(errors="replace")
        # "NAME(TYPE) = values", or for windows "NAME(WINDOW): window id # values".
        match = re.match(r"[^(]*(\([^)]*\))(?: = |: window id # )(.*)", text, re.S)
        if result.returncode != 0 or not match:
            return []
        kind, value = match.groups()
        if "(ATOM)" in kind or "(STRING)" in kind or "(UTF8_STRING)" in kind:
            return [item.strip().strip('"') for item in value.split(",") if item.strip()]
        return [int(number, 0) for number in re.findall(r"-?(?:0x[0-9a-fA-F]+|\d+)", value)]

    def root_property(self, name):
        """A property of the root window as a list of numbers (windows) or names (atoms)."""
        return self._property(["-root"], name)

    def window_property(self, window, name):
        return self._property(["-id", str(window)], name)

    def stacking(self):
        """The managed windows, bottom to top (from the window manager)."""
        return self.root_property("_NET_CLIENT_LIST_STACKING")

    def active_window(self):
        """The window the window manager says has the focus, or None."""
        active = self.root_property("_NET_ACTIVE_WINDOW")
        return active[0] if active and active[0] else None

    def frame_extents(self, window):
        """(left, right, top, bottom) of the frame the window manager put around the window."""
        extents = self.window_property(window, "_NET_FRAME_EXTENTS")
        return tuple(extents) if len(extents) == 4 else (0, 0, 0, 0)

    def frame_position(self, window):
        """The top-left corner of the window's outer frame, in root coordinates."""
        x, y = self.window_geometry(window)[:2]
        left, _, top, _ = self.frame_extents(window)
        return (x - left, y - top)

    def window_geometry(self, window):
        """(x, y, width, height) of a window's client area, x and y in root coordinates."""
        # Not from xdotool's getwindowgeometry: inside a window manager's frame it adds the
        # window's offset in the frame twice.
        out = self.run(["xwininfo", "-id", str(window)])
        values = {}
        for line in out.splitlines():
            if ":" in line:
                key, value = line.split(":", 1)
                values[key.strip()] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def viewable(self, window):
        """True when the window is mapped and all its ancestors are (on screen, not minimised)."""
        result = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(),
                                capture_output=True, timeout=10)
        return b"Map State: IsViewable" in result.stdout

    def find_window(self, name, timeout=20, visible=True):
        def found():
            for window in self.search("--name", name, visible=visible):
                if self.window_name(window) == name:
                    return window
            return None
        return wait_until(found, timeout, "a window named %r" % name)

    def wait_for_menu(self, before, criteria, timeout):
        """A popup menu window matching criteria that was not among `before`. A menu may come as
        a plain window: it is then told from a tooltip (one line of text) by its height."""
        def menu():
            for window in set(self.search(*criteria)) - before:
                types = set(self.window_types(window))
                if MENU_TYPES & types:
                    return window
                if "_NET_WM_WINDOW_TYPE_TOOLTIP" in types:
                    continue
                try:
                    if self.window_geometry(window)[3] > 60:
                        return window
                except AssertionError:
                    pass  # gone again
            return None
        return wait_until(menu, timeout, "the tray menu")

    def click(self, window, x, y, button=1, repeat=1):
        # No --sync: it waits for a motion event, and there is none when the pointer is there
        # already. The server handles the move and the click in order anyway.
        args = ["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click"]
        if repeat > 1:
            args += ["--repeat", str(repeat), "--delay", "80"]
        # Then out of the way (the bottom left corner), so that no tooltip comes up where the
        # pointer rests.
        self.run(args + [str(button), "mousemove", "0", str(self.height - 1)])

    def keys(self, *keys):
        self.run(["xdotool", "key", "--delay", "60"] + list(keys))

    def screenshot(self, path, window="root"):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.run(["import", "-window", str(window), path], timeout=30)

    def pixels(self, window):
        """The window's contents as raw RGB bytes (for telling pictures apart)."""
        result = subprocess.run(["import", "-window", str(window), "rgb:-"], env=self.env(),
                                capture_output=True, timeout=30)
        return result.stdout

    # --- clipboard ------------------------------------------------------------------------

    def copy(self, data, target=None):
        """Copies bytes to CLIPBOARD with xclip; returns the owner process (kill it to end)."""
        args = ["xclip", "-quiet", "-selection", "clipboard"]
        if target:
            args += ["-t", target]
        process = self.spawn(args + ["-i"], stdin=subprocess.PIPE)
        process.stdin.write(data)
        process.stdin.close()
        return process


def _signal(process, sig):
    # Processes started here lead sessions of their own: end what they started, too.
    try:
        os.killpg(process.pid, sig)
    except (ProcessLookupError, PermissionError):
        try:
            process.send_signal(sig)
        except ProcessLookupError:
            pass


def stop(process, timeout=10):
    """Ends a process and its session: SIGTERM, then SIGKILL."""
    if process.poll() is None:
        _signal(process, signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            _signal(process, signal.SIGKILL)
            process.wait(timeout)
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream:
            stream.close()
