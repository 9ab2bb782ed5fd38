"""Keyboard and pointer input for the GNOME tests, through mutter's remote desktop interface on
the session bus: the headless seat has no keyboard until a client like this one makes one.

Prints "ready", then runs its input line by line, answering "done" (or "error WHY"), with the
commands of qn_wl_input: key COMBO ("ctrl+a", "Return"), type TEXT (printable ASCII), click X Y,
rclick X Y, wait MS. The pointer is moved relative to the output's top left corner (absolute
motion needs a screen cast stream, which needs PipeWire).
"""

import sys
import time

import dbus

SERVICE = "org.gnome.Mutter.RemoteDesktop"
BTN_LEFT, BTN_RIGHT = 0x110, 0x111
KEYSYMS = {"ctrl": 0xffe3, "shift": 0xffe1, "alt": 0xffe9, "super": 0xffeb, "Return": 0xff0d,
           "Escape": 0xff1b, "Tab": 0xff09, "BackSpace": 0xff08, "Home": 0xff50, "End": 0xff57,
           "Left": 0xff51, "Up": 0xff52, "Right": 0xff53, "Down": 0xff54, "space": 0x20}


def keysym(name):
    if name in KEYSYMS:
        return KEYSYMS[name]
    if len(name) == 1 and 0x20 <= ord(name) <= 0x7e:
        return ord(name)
    raise ValueError("unknown key name: " + name)


class Input:
    def __init__(self):
        bus = dbus.SessionBus()
        manager = dbus.Interface(bus.get_object(SERVICE, "/org/gnome/Mutter/RemoteDesktop"),
                                 SERVICE)
        self.session = dbus.Interface(bus.get_object(SERVICE, manager.CreateSession()),
                                      SERVICE + ".Session")
        self.session.Start()
        # The devices come with their first events: a pointer that stays and a modifier tap.
        self.session.NotifyPointerMotionRelative(0.0, 0.0)
        self.press(["shift"])

    def press(self, names):
        for name in names:
            self.session.NotifyKeyboardKeysym(dbus.UInt32(keysym(name)), True)
        for name in reversed(names):
            self.session.NotifyKeyboardKeysym(dbus.UInt32(keysym(name)), False)

    def move(self, x, y):
        # Far past the corner first: the pointer stops at the output's edge.
        self.session.NotifyPointerMotionRelative(-100000.0, -100000.0)
        self.session.NotifyPointerMotionRelative(float(x), float(y))

    def click(self, x, y, button):
        self.move(x, y)
        self.session.NotifyPointerButton(button, True)
        self.session.NotifyPointerButton(button, False)

    def run(self, line):
        command, _, rest = line.partition(" ")
        if command == "key":
            self.press(rest.split("+"))
        elif command == "type":
            for c in rest:
                self.press([c])
        elif command in ("click", "rclick"):
            x, y = (int(v) for v in rest.split()[:2])
            self.click(x, y, BTN_LEFT if command == "click" else BTN_RIGHT)
        elif command == "wait":
            time.sleep(int(rest) / 1000)
        else:
            raise ValueError("unknown command: " + command)


def main():
    devices = Input()
    print("ready", flush=True)
    for line in sys.stdin:
        try:
            devices.run(line.rstrip("\n"))
            print("done", flush=True)
        except (ValueError, dbus.DBusException) as e:
            print("error %s" % str(e).replace("\n", " "), flush=True)


if __name__ == "__main__":
    main()
