#!/usr/bin/python3
"""A stand-in for BlueZ on a private bus, for the tests of what is paired.

    bluez_devices.py FOLDER ADDRESS=NAME[=paired] ...

Starts a bus of its own that answers as a system bus (socket in FOLDER) and
serves org.bluez on it as far as a listing asks: the object manager's
GetManagedObjects, with an adapter hci0 and one org.bluez.Device1 a device
(Address, Name, Paired, Connected). Prints "address ADDRESS" when ready;
ends with its input, and takes the bus with it. Never touches the machine's
own system bus.
"""
import sys

import dbus
import dbus.service
from gi.repository import GLib

from private_bus import private_bus

BLUEZ = "org.bluez"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"

class Root(dbus.service.Object):
    def __init__(self, bus, objects):
        super().__init__(bus, "/")
        self.objects = objects

    @dbus.service.method(OBJECT_MANAGER, in_signature="", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return self.objects


def main():
    folder = sys.argv[1]
    objects = {dbus.ObjectPath("/org/bluez/hci0"): {"org.bluez.Adapter1": {"Address": "00:00:00:00:00:01"}}}
    for spec in sys.argv[2:]:
        parts = spec.split("=")
        address, name = parts[0], parts[1]
        path = dbus.ObjectPath("/org/bluez/hci0/dev_" + address.replace(":", "_"))
        objects[path] = {"org.bluez.Device1": {
            "Address": address, "Name": name, "Paired": dbus.Boolean(len(parts) > 2 and parts[2] == "paired"),
            "Connected": dbus.Boolean(False)}}

    with private_bus(folder) as (address, bus):
        root = Root(bus, objects)
        name = dbus.service.BusName(BLUEZ, bus)
        print("address " + address, flush=True)
        loop = GLib.MainLoop()

        def ended(source, condition):
            if not sys.stdin.readline():
                loop.quit()
                return False
            return True

        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, ended)
        loop.run()
        del name, root


if __name__ == "__main__":
    main()
