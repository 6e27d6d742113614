#!/usr/bin/python3
"""logind on a private bus, for the tests of which account holds the seat.

    logind_seat.py FOLDER UID:SESSION[:active] ...

Starts a bus of its own that answers as a system bus (socket in FOLDER),
runs python3-dbusmock's logind template on it, and gives each UID a session
on seat0 (the one marked active in front). Prints "address ADDRESS" when
ready. Then reads commands from standard input, one per line:

    switch SESSION   the seat shows SESSION: it becomes active, the others
                     not, as logind does on a switch (each change announced)

and prints "switched SESSION" when done. Ends with its input, and takes the
bus and logind with it. Never touches the machine's own system bus.
"""
import os
import subprocess
import sys
import time

import dbus

LOGIND = "org.freedesktop.login1"
MANAGER_PATH = "/org/freedesktop/login1"
MOCK = "org.freedesktop.DBus.Mock"
SESSION = "org.freedesktop.login1.Session"
SEAT = "org.freedesktop.login1.Seat"
PROPERTIES = "org.freedesktop.DBus.Properties"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <keep_umask/>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""


def session_path(name):
    return MANAGER_PATH + "/session/" + name


def main():
    folder = sys.argv[1]
    sessions = []
    for spec in sys.argv[2:]:
        parts = spec.split(":")
        sessions.append((int(parts[0]), parts[1], len(parts) > 2 and parts[2] == "active"))

    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as out:
        out.write(BUS_CONFIG.format(folder=folder))
    # Nobody's programs reach the bus's socket in it too.
    os.chmod(folder, 0o755)
    bus_daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
    address = bus_daemon.stdout.readline().strip()
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"], env=env,
                            stdout=subprocess.DEVNULL)
    try:
        bus = dbus.bus.BusConnection(address)
        for _ in range(100):
            if bus.name_has_owner(LOGIND):
                break
            time.sleep(0.05)
        manager = bus.get_object(LOGIND, MANAGER_PATH)
        # The newest session is the seat's active one: the active one last.
        for uid, name, active in sorted(sessions, key=lambda s: s[2]):
            manager.AddSession(name, "seat0", dbus.UInt32(uid), "user%d" % uid, active, dbus_interface=MOCK)
        for uid, name, active in sessions:
            if not active:
                bus.get_object(LOGIND, session_path(name)).Set(SESSION, "Active", False, dbus_interface=PROPERTIES)
        print("address " + address, flush=True)

        for line in sys.stdin:
            words = line.split()
            if words[:1] != ["switch"] or len(words) != 2:
                print("unknown command: " + line.strip(), flush=True)
                continue
            shown = words[1]
            # As logind does: the sessions' Active, then the seat's.
            for _, name, _ in sessions:
                bus.get_object(LOGIND, session_path(name)).Set(SESSION, "Active", name == shown,
                                                                dbus_interface=PROPERTIES)
            bus.get_object(LOGIND, MANAGER_PATH + "/seat/seat0").Set(
                SEAT, "ActiveSession", dbus.Struct((shown, dbus.ObjectPath(session_path(shown)))),
                dbus_interface=PROPERTIES)
            print("switched " + shown, flush=True)
    finally:
        mock.terminate()
        bus_daemon.terminate()
        mock.wait()
        bus_daemon.wait()


if __name__ == "__main__":
    main()
