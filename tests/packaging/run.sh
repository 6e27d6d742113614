#!/usr/bin/env bash
# The suite as a school's technician gets it, in a clean Debian 12 system:
# builds the Debian packages from this tree (dpkg-buildpackage), checks them
# with lintian (no errors), makes a minimal Debian 12 system with mmdebstrap
# from Debian's package servers and, inside it (in-root.sh), installs the
# packages with apt, runs the checks of as-user.sh and the main job from the
# installed programs as an ordinary user, purges the packages and shows that
# nothing of the suite is left but the user's own settings.
#
#   tests/packaging/run.sh [FOLDER]    works in FOLDER (build-packaging/), emptied first
#
# It needs root (mmdebstrap chroots into the new system and mounts its
# /proc, /sys and /dev). It is skipped, saying why, with exit status 77,
# when not run as root, when SKRIB_PACKAGING_TEST=skip, or when the package
# server cannot be reached (SKRIB_DEBIAN_MIRROR, deb.debian.org by default;
# SKRIB_DEBIAN_SECURITY_MIRROR likewise). It ends after
# SKRIB_PACKAGING_TIMEOUT seconds (1200) at most. SKRIB_BUILD_LOCK names a
# lock file its builds hold, where several people build on one machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:-$top/build-packaging}")
mirror=${SKRIB_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${SKRIB_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
timeout=${SKRIB_PACKAGING_TIMEOUT:-1200}
suite=bookworm

skip() { echo "packaging test skipped: $*"; exit 77; }
[ "${SKRIB_PACKAGING_TEST:-}" != skip ] || skip "SKRIB_PACKAGING_TEST=skip"
[ "$(id -u)" -eq 0 ] || skip "it needs root (mmdebstrap chroots into the new system)"
probe=$(mktemp)
if ! timeout 30 /usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/Release" "$probe" >/dev/null 2>&1; then
  rm -f "$probe"
  skip "no package server answers at $mirror (SKRIB_DEBIAN_MIRROR names another)"
fi
rm -f "$probe"

# The file systems mounted below FOLDER (the new system's /proc, /sys, /dev
# and the like), deepest first.
unmount_below() {
  findmnt -rn -o TARGET | { grep "^$1/" || true; } | sort -r | while read -r mount; do umount -l "$mount"; done
}

# The whole test runs under a time-out. mmdebstrap stopped in the middle of
# its hook leaves the new system's file systems mounted: they are unmounted
# whatever the end.
if [ -z "${SKRIB_PACKAGING_TIMED:-}" ]; then
  trap 'unmount_below "$out"' EXIT
  status=0
  SKRIB_PACKAGING_TIMED=1 timeout --kill-after=60 "$timeout" "$0" "$out" || status=$?
  [ "$status" -ne 124 ] || echo "packaging test FAILED: it did not end within $timeout s" >&2
  exit "$status"
fi

locked() {
  if [ -n "${SKRIB_BUILD_LOCK:-}" ]; then flock "$SKRIB_BUILD_LOCK" "$@"; else "$@"; fi
}
# A system left by an interrupted run may still have file systems mounted
# inside: unmount them before anything is removed, and never remove across
# a mount.
empty_folder() {
  unmount_below "$1"
  rm -rf --one-file-system "$1"
}
started=$SECONDS
step() { echo "== [$((SECONDS - started)) s] $*"; }

empty_folder "$out"
mkdir -p "$out/src" "$out/stage/debs" "$out/stage/scripts" "$out/stage/tests/recordings" "$out/stage/devices"
export TMPDIR="$out/tmp"
mkdir "$TMPDIR"

step "building the packages (dpkg-buildpackage, log in $out/build.log)"
# From a copy of this tree's files (committed or not, without build folders):
# dpkg-buildpackage works in its source folder.
(cd "$top" && git ls-files -z --cached --others --exclude-standard | tar -c --null -T -) | tar -x -C "$out/src"
if ! (cd "$out/src" && locked dpkg-buildpackage -b -uc -us) >"$out/build.log" 2>&1; then
  echo "packaging test FAILED: dpkg-buildpackage; the end of its log:" >&2
  tail -n 30 "$out/build.log" >&2
  exit 1
fi
# The main job's drawing window is a test program: built in the same tree.
locked cmake --build "$out"/src/obj-* --target skrib-draw-window >>"$out/build.log" 2>&1
cp "$out"/*.deb "$out/stage/debs/"
rm -f "$out"/stage/debs/*-dbgsym_*.deb

step "lintian"
if ! lintian --fail-on error "$out"/*.changes | tee "$out/lintian.log"; then
  echo "packaging test FAILED: lintian reports errors" >&2
  exit 1
fi

cp "$here/as-user.sh" "$out/stage/"
cp "$top/scripts/run-main.sh" "$top/scripts/desktop.sh" "$out/stage/scripts/"
cp "$top/tests/recordings/main-job.desc" "$out/stage/tests/recordings/"
cp "$top"/tests/devices/*.umockdev "$out/stage/devices/"
cp "$out"/src/obj-*/tests/drawing/skrib-draw-window "$out/stage/draw-window"

step "a minimal Debian 12 system from $mirror, and in it the packages"
# Only the tools of the checks and of the main job are installed beforehand;
# the packages' own dependencies come from their metadata, through apt.
tools=passwd,man-db,pkgconf,desktop-file-utils,systemd,udev,umockdev,xvfb,x11-utils,xdotool,trayer,imagemagick,iproute2,procps
# mmdebstrap's own progress ("I: ...") goes to its log only.
if ! mmdebstrap --mode=root --variant=apt --include="$tools" \
       --customize-hook="\"$here/in-root.sh\" \"\$1\" \"$out/stage\"" \
       "$suite" "$out/root" \
       "deb $mirror $suite main" "deb $mirror $suite-updates main" "deb $security_mirror $suite-security main" \
       > >(tee "$out/mmdebstrap.log" | grep --line-buffered -v '^I: ') 2>&1; then
  echo "packaging test FAILED (the system is kept in $out/root)" >&2
  exit 1
fi
empty_folder "$out/root"
step "packaging test passed; the installed suite's screenshot: $out/main-job-installed.png"
