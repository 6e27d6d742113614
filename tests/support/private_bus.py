"""A D-Bus bus of a test's own, for the stand-ins of system services
(logind_seat.py, bluez_devices.py: a system bus) and of a desktop's
(status_notifier_watcher.py: a session bus). Never the machine's own."""
import contextlib
import os
import subprocess

import dbus
import dbus.mainloop.glib

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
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


@contextlib.contextmanager
def private_bus(folder, kind="system"):
    """Starts the bus (kind "system" or "session") with its socket in folder;
    yields (address, connection) and ends the bus on the way out."""
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as out:
        out.write(BUS_CONFIG.format(folder=folder, kind=kind))
    bus_daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = bus_daemon.stdout.readline().strip()
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        yield address, dbus.bus.BusConnection(address)
    finally:
        bus_daemon.terminate()
        bus_daemon.wait()
