#!/usr/bin/python3
"""A stand-in for logind on a private bus, for the tests of which account
holds the seat.

    logind_seat.py FOLDER UID:SESSION[:active] ...

Starts a bus of its own that answers as a system bus (socket in FOLDER) and
serves org.freedesktop.login1 on it as logind does, as far as the service
asks: the manager's ListSessions, each session's properties (Active, Remote,
Seat, ...) and seat0's ActiveSession, each change announced with
PropertiesChanged. Each UID gets a session on seat0. Prints "address
ADDRESS" when ready, then reads commands from standard input, one per line:

    switch SESSION   the seat shows SESSION: it becomes active, the others
                     not, as logind does on a switch

and prints "switched SESSION" when done. Ends with its input, and takes the
bus with it. Never touches the machine's own system bus.
"""
import os
import sys

import dbus
import dbus.service
from gi.repository import GLib

from private_bus import private_bus

LOGIND = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SEAT = "org.freedesktop.login1.Seat"
PROPERTIES = "org.freedesktop.DBus.Properties"
SEAT_PATH = MANAGER_PATH + "/seat/seat0"

class PropertiesObject(dbus.service.Object):
    """An object whose properties of one interface are read with Get and
    GetAll, and whose changes are announced."""

    def __init__(self, bus, path, interface, properties):
        super().__init__(bus, path)
        self.interface = interface
        self.properties = properties

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties if interface == self.interface else {}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def change(self, name, value):
        self.properties[name] = value
        self.PropertiesChanged(self.interface, {name: value}, [])


class Manager(dbus.service.Object):
    def __init__(self, bus, sessions):
        super().__init__(bus, MANAGER_PATH)
        self.sessions = sessions  # (uid, name)

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(susso)")
    def ListSessions(self):
        return [(name, dbus.UInt32(uid), "user%d" % uid, "seat0", dbus.ObjectPath(MANAGER_PATH + "/session/" + name))
                for uid, name in self.sessions]


def main():
    folder = sys.argv[1]
    sessions = []
    for spec in sys.argv[2:]:
        parts = spec.split(":")
        sessions.append((int(parts[0]), parts[1], len(parts) > 2 and parts[2] == "active"))

    os.chmod(folder, 0o755)  # another account's programs reach the socket too
    with private_bus(folder) as (address, bus):
        manager = Manager(bus, [(uid, name) for uid, name, _ in sessions])
        shown = next((name for _, name, active in sessions if active), "")
        objects = {}
        for uid, name, active in sessions:
            objects[name] = PropertiesObject(bus, MANAGER_PATH + "/session/" + name, SESSION, {
                "Id": name, "Name": "user%d" % uid, "Active": dbus.Boolean(active), "Remote": dbus.Boolean(False),
                "Seat": dbus.Struct(("seat0", dbus.ObjectPath(SEAT_PATH))),
                "User": dbus.Struct((dbus.UInt32(uid), dbus.ObjectPath(MANAGER_PATH + "/user/%d" % uid))),
                "Type": "x11", "Class": "user"})
        seat = PropertiesObject(bus, SEAT_PATH, SEAT, {
            "Id": "seat0", "ActiveSession": dbus.Struct((shown, dbus.ObjectPath(MANAGER_PATH + "/session/" + (shown or "none"))))})
        name = dbus.service.BusName(LOGIND, bus)
        print("address " + address, flush=True)

        loop = GLib.MainLoop()

        def command(source, condition):
            line = sys.stdin.readline()
            if not line:
                loop.quit()
                return False
            words = line.split()
            if words[:1] != ["switch"] or len(words) != 2 or words[1] not in objects:
                print("unknown command: " + line.strip(), flush=True)
                return True
            to = words[1]
            # As logind does: the sessions' Active, then the seat's.
            for session, properties in objects.items():
                if session != to:
                    properties.change("Active", dbus.Boolean(False))
            objects[to].change("Active", dbus.Boolean(True))
            seat.change("ActiveSession", dbus.Struct((to, dbus.ObjectPath(MANAGER_PATH + "/session/" + to))))
            print("switched " + to, flush=True)
            return True

        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
        loop.run()
        del name, manager


if __name__ == "__main__":
    main()
