#!/usr/bin/env bash
# Installs, only when missing, every Debian package the suite needs to build,
# run and test. Safe to run again: it does nothing when all are present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  # Qt 6: base (core, network, gui, widgets), tools and translations
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n libqt6network6 libqt6widgets6 qt6-qpa-plugins
  # device SDK and system library
  protobuf-compiler libprotobuf-dev libhidapi-dev libusb-dev libbluetooth-dev libudev-dev
  # X11 pointer injection and the virtual desktop used by the tests
  libx11-dev libxtst-dev libxrandr-dev xvfb x11-utils x11-xserver-utils xdotool imagemagick
  # the system tray host the tray application is tested in
  trayer
  # receiver simulation at the operating-system boundary
  umockdev libumockdev-dev
  # the pen as a kernel input device: udev's and libinput's own classification
  # of the emulated device (udevadm test-builtin input_id, libinput list-devices)
  udev libinput-tools
  # Wayland: a headless compositor for the tests, and Qt's Wayland platform for
  # the calibration client and the tray as native Wayland clients
  weston qt6-wayland
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # process checks and fixtures used by the tests
  procps psmisc iproute2 python3
  # the service asks logind which account is at the seat (sd-bus), and the
  # tests run a stand-in for logind on a private bus
  libsystemd-dev dbus-daemon python3-dbus python3-gi
  # systemd-analyze checks the user unit the service writes
  systemd
  # the Debian packages and their test in a clean Debian 12 system
  # (tests/packaging/run.sh); help2man writes skribsys's manual page
  debhelper dpkg-dev lintian help2man mmdebstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
