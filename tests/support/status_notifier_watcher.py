#!/usr/bin/python3
"""A desktop's tray without XEmbed, on a private session bus: the
StatusNotifierWatcher that items register with, and a host that reads what
an item shows and clicks its menu, as a panel does.

    status_notifier_watcher.py FOLDER

Starts a session bus of its own (socket in FOLDER), owns
org.kde.StatusNotifierWatcher on it and prints "address ADDRESS". Then reads
commands from standard input, one per line, each answered by its lines and
"ok" or "error: REASON":

    item MS          waits at most MS for an item to register;
                     "item SERVICE PATH"
    show             the item as a panel shows it: "status S", "title T",
                     "tooltip TITLE", "tooltip-text TEXT", "icon WIDTHxHEIGHT DIGEST" (its largest
                     pixmap), "signals NewIcon=N NewToolTip=N" (how often it
                     said these changed)
    menu             the menu's entries as the D-Bus menu gives them:
                     "entry LABEL enabled|disabled", "separator"
    click LABEL      clicks the entry with that label

Ends with its input, and takes the bus with it.
"""
import hashlib
import os
import sys
import time

import dbus
import dbus.service
from gi.repository import GLib

from private_bus import private_bus

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"
INTROSPECTABLE = "org.freedesktop.DBus.Introspectable"

# What a client that reads the watcher's properties through its description
# (Qt does) is told of it.
WATCHER_DESCRIPTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.items = []  # (service, path)
        self.signals = {"NewIcon": 0, "NewToolTip": 0, "NewStatus": 0, "NewTitle": 0}

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender):
        # A path alone names an object of the caller's; else a service name
        # whose object is at the default path.
        if service.startswith("/"):
            item = (sender, service)
        else:
            item = (service, DEFAULT_ITEM_PATH)
        self.items.append(item)
        for name in self.signals:
            self.bus.add_signal_receiver(self.counter(name), signal_name=name, dbus_interface=ITEM,
                                         bus_name=item[0], path=item[1])
        self.StatusNotifierItemRegistered(item[0] + item[1])

    def counter(self, name):
        def count(*args):
            self.signals[name] += 1
        return count

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.method(INTROSPECTABLE, in_signature="", out_signature="s")
    def Introspect(self):
        return WATCHER_DESCRIPTION

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"RegisteredStatusNotifierItems": dbus.Array([s + p for s, p in self.items], signature="s"),
                "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                "ProtocolVersion": dbus.Int32(0)}


def show(bus, watcher, out):
    service, path = watcher.items[-1]
    item = bus.get_object(service, path)
    props = item.GetAll(ITEM, dbus_interface=PROPERTIES)
    out("status " + str(props.get("Status", "")))
    out("title " + str(props.get("Title", "")))
    tooltip = props.get("ToolTip")
    out("tooltip " + (str(tooltip[2]) if tooltip else ""))
    out("tooltip-text " + (str(tooltip[3]) if tooltip else ""))
    pixmaps = props.get("IconPixmap", [])
    if pixmaps:
        width, height, data = max(pixmaps, key=lambda p: int(p[0]) * int(p[1]))
        digest = hashlib.sha1(bytes(data)).hexdigest()[:12]
        out("icon %dx%d %s" % (int(width), int(height), digest))
    else:
        out("icon none " + str(props.get("IconName", "")))
    out("signals NewIcon=%d NewToolTip=%d" % (watcher.signals["NewIcon"], watcher.signals["NewToolTip"]))


def menu_entries(bus, watcher):
    service, path = watcher.items[-1]
    menu_path = bus.get_object(service, path).Get(ITEM, "Menu", dbus_interface=PROPERTIES)
    menu = bus.get_object(service, menu_path)
    menu.AboutToShow(0, dbus_interface=MENU)  # as a panel does before it shows the menu
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    entries = []
    for child in children:
        ident, props, _ = child
        if not props.get("visible", True):
            continue
        entries.append((int(ident), props))
    return menu, entries


def main():
    folder = sys.argv[1]
    with private_bus(folder, "session") as (address, bus):
        watcher = Watcher(bus)
        name = dbus.service.BusName(WATCHER, bus)
        print("address " + address, flush=True)
        loop = GLib.MainLoop()

        def wait_for_item(deadline):
            context = loop.get_context()
            while not watcher.items and time.monotonic() < deadline:
                context.iteration(False) or time.sleep(0.01)
            return bool(watcher.items)

        def command(source, condition):
            line = sys.stdin.readline()
            if not line:
                loop.quit()
                return False
            words = line.split(maxsplit=1)
            verb, argument = (words + [""])[0], (words + ["", ""])[1].strip()
            out = lambda text: print(text, flush=True)
            try:
                if verb == "item":
                    if not wait_for_item(time.monotonic() + int(argument) / 1000):
                        raise LookupError("no item registered")
                    out("item %s %s" % watcher.items[-1])
                elif verb in ("show", "menu", "click") and not watcher.items:
                    raise LookupError("no item registered")
                elif verb == "show":
                    show(bus, watcher, out)
                elif verb == "menu":
                    for _, props in menu_entries(bus, watcher)[1]:
                        if props.get("type") == "separator":
                            out("separator")
                        else:
                            out("entry %s %s" % (props.get("label", ""),
                                                 "enabled" if props.get("enabled", True) else "disabled"))
                elif verb == "click":
                    menu, entries = menu_entries(bus, watcher)
                    ident = next((i for i, props in entries if props.get("label") == argument), None)
                    if ident is None:
                        raise LookupError("no entry " + argument)
                    menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                               dbus_interface=MENU)
                else:
                    raise ValueError("unknown command: " + line.strip())
                out("ok")
            except (LookupError, ValueError, dbus.DBusException) as e:
                out("error: " + str(e).replace("\n", " "))
            return True

        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
        loop.run()
        del name, watcher


if __name__ == "__main__":
    main()
