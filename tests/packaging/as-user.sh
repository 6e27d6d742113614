#!/usr/bin/env bash
# Inside the clean Debian 12 system, as an ordinary user, with the packages
# installed: what the user and the technician meet of them. Run by
# tests/packaging/in-root.sh; prints one line a check, and the first
# failing check ends it with 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs=(Skrib_Stylus_Driver Skrib_Mouse_Driver Skrib_Calibration Skrib_Stylus_Preference
          start-kelo stop-kelo skribsys penkit skrib-debug-events skrib-pen-view)
private=/usr/lib/skrib/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

[ "$(id -u)" -ne 0 ] || fail "the checks are meant for an ordinary user, not root"

# The commands on the PATH lead into the one private folder, where the
# programs find one another; each has a manual page.
for program in "${programs[@]}"; do
  path=$(command -v "$program") || fail "$program is not on the PATH"
  [ "$(readlink -f "$path")" = "$private/$program" ] || fail "$path leads to $(readlink -f "$path"), not $private/$program"
  man -w "$program" >/dev/null 2>&1 || fail "no manual page for $program"
done
ok "every program on the PATH leads into $private, with a manual page"
# Started through its link, a program still knows its own folder (where it
# finds the others, and the companions in cavora/bin/ beside it): the
# service names its program's path; it counts the package's unit as installed.
version=$(Skrib_Stylus_Driver -version 2>/dev/null)
grep -qx "	$private/Skrib_Stylus_Driver" <<<"$version" \
  || fail "Skrib_Stylus_Driver -version, started as $(command -v Skrib_Stylus_Driver), does not name $private/Skrib_Stylus_Driver: $version"
grep -qx "	is installed and not running." <<<"$version" \
  || fail "Skrib_Stylus_Driver -version does not count the package's unit as installed: $version"
ok "started through /usr/bin, the service knows its program as $private/Skrib_Stylus_Driver, its unit installed"
# The catalogues are where the programs look for them, beside them; the
# toolkit's are links to Qt's own, which Qt's translations package holds.
for locale in de_DE fr_FR zh_CN zh_TW; do
  for catalogue in "dedazizez_$locale.qm" "qt_$locale.qm"; do
    [ -s "$private/$catalogue" ] || fail "$private/$catalogue is missing or leads nowhere"
  done
done
for language in de fr zh_CN zh_TW; do
  [ -s "$private/calibrationClient_$language.qm" ] || fail "$private/calibrationClient_$language.qm is missing"
done
ok "the catalogues beside the programs, the toolkit's leading to Qt's"
MANPAGER=cat MANWIDTH=80 man Skrib_Stylus_Driver 2>/dev/null | grep -q "Skrib_Stylus_Driver - the Skrib whiteboard pen driver service" \
  || fail "man Skrib_Stylus_Driver does not show the service's page"
MANPAGER=cat MANWIDTH=80 man skribsys 2>/dev/null | grep -q "user-data read FILE" \
  || fail "man skribsys does not list the tool's commands"
ok "man Skrib_Stylus_Driver and man skribsys"

# The menu's and the session's entries, and their icons.
entries=(/usr/share/applications/skrib-stylus-preference.desktop /usr/share/applications/skrib-calibration.desktop
         /etc/xdg/autostart/skrib-stylus-preference.desktop /etc/xdg/autostart/skrib-mouse-driver.desktop)
desktop-file-validate "${entries[@]}" || fail "desktop-file-validate"
for icon in skrib-stylus-preference skrib-calibration; do
  for size in 16 32 48 256; do
    [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no $size-pixel icon $icon"
  done
done
ok "desktop-file-validate on the menu and autostart entries; their icons"

# The user units, checked by systemd itself (their programs must exist),
# and enabled for every user.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify \
  /usr/lib/systemd/user/skrib-stylus-driver.service /usr/lib/systemd/user/skrib-mouse-driver.service \
  || fail "systemd-analyze verify"
[ -L /etc/systemd/user/default.target.wants/skrib-stylus-driver.service ] \
  || fail "the service's unit is not enabled for the users"
[ -L /etc/systemd/user/graphical-session.target.wants/skrib-mouse-driver.service ] \
  || fail "the mouse driver's unit is not enabled for the users"
ok "systemd-analyze verify on the user units; both enabled for every user"
# The package's unit for the service is the one the service's -install
# writes for a user of its own.
XDG_CONFIG_HOME="$work/config" Skrib_Stylus_Driver -install >/dev/null 2>&1 || fail "Skrib_Stylus_Driver -install"
diff -u /usr/lib/systemd/user/skrib-stylus-driver.service "$work/config/systemd/user/skrib-stylus-driver.service" \
  || fail "the package's unit is not the one Skrib_Stylus_Driver -install writes"
XDG_CONFIG_HOME="$work/config" Skrib_Stylus_Driver -uninstall >/dev/null 2>&1 || fail "Skrib_Stylus_Driver -uninstall"
ok "the service's unit is the one its -install writes"

# What a developer gets from the -dev packages.
flags=$(pkg-config --cflags --libs penkit2 SkribSys) || fail "pkg-config penkit2 SkribSys"
for file in /usr/include/penkit2/lumo_connection.h /usr/include/penkit2/WBApi.pb.h /usr/include/penkit2/WBApi.proto \
            /usr/include/SkribSys/commandhandler.h; do
  [ -f "$file" ] || fail "$file is missing"
done
ok "pkg-config penkit2 SkribSys: $flags"

# The udev rule gives the user at the seat the receivers' hidraw and USB
# nodes, and nothing else: udev's own rule processing on emulated devices.
# Each case: device description, what to change in it, the device, whether
# it is tagged "uaccess".
udev_cases=(
  "hidraw-receiver.umockdev    -                          /sys/class/hidraw/hidraw0    yes"
  "hidraw-receiver-1312.umockdev -                        /sys/class/hidraw/hidraw1    yes"
  "hidraw-receiver.umockdev    -                          /sys/bus/usb/devices/1-1     yes"
  "usb-receiver.umockdev       -                          /sys/bus/usb/devices/1-1     yes"
  "usb-receiver.umockdev       s/idProduct=1311/idProduct=1320/  /sys/bus/usb/devices/1-1  yes"
  "hidraw-receiver.umockdev    s/idProduct=1311/idProduct=1400/  /sys/class/hidraw/hidraw0  yes"
  "hidraw-receiver.umockdev    -                          /sys/bus/usb/devices/1-1:1.0 no"
  "hidraw-receiver.umockdev    s/idVendor=2650/idVendor=1234/    /sys/class/hidraw/hidraw0  no"
  "usb-receiver.umockdev       s/idVendor=2650/idVendor=1234/    /sys/bus/usb/devices/1-1   no"
  "hidraw-receiver.umockdev    s/idProduct=1311/idProduct=1399/  /sys/class/hidraw/hidraw0  no"
  "uinput.umockdev             -                          /sys/devices/virtual/misc/uinput yes"
)
for row in "${udev_cases[@]}"; do
  read -r description change device expected <<<"$row"
  sed -e "${change/#-/}" "$here/devices/$description" >"$work/device.umockdev"
  umockdev-run --device "$work/device.umockdev" -- udevadm test --action=add "$device" >"$work/udev.log" 2>&1 \
    || fail "udevadm test on $device of $description: $(tail -n 3 "$work/udev.log")"
  tagged=no
  grep -q '^TAGS=.*:uaccess:' "$work/udev.log" && tagged=yes
  [ "$tagged" = "$expected" ] || fail "udev rule: $device of $description ($change): uaccess $tagged, expected $expected"
done
grep -q 'Reading rules file: .*/70-skrib-receivers.rules' "$work/udev.log" || fail "udev did not read 70-skrib-receivers.rules"
grep -q 'Reading rules file: .*/70-skrib-uinput.rules' "$work/udev.log" || fail "udev did not read 70-skrib-uinput.rules"
ok "udev: the receivers' hidraw and USB nodes and /dev/uinput tagged uaccess, other devices not"
