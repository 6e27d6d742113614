#!/usr/bin/env bash
# What 'cmake --install' makes of a build tree, staged (DESTDIR) in a
# temporary folder: the tree every package is made from. Run by CTest
# (install_layout) with the build's prefix and configuration folder:
#   install-layout.sh BUILD-FOLDER PREFIX SYSCONFDIR
# Prints one line a check; the first failing check ends it with 1.
set -euo pipefail
build=$1 prefix=$2 sysconfdir=$3
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage$prefix"
private=lib/skrib/bin

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

DESTDIR="$stage" cmake --install "$build" >"$stage/install.log" 2>&1 \
  || { tail -n 20 "$stage/install.log" >&2; fail "cmake --install"; }
penkit2=$(cd "$root" && find lib -maxdepth 2 -name libpenkit2.so.1)
[ -n "$penkit2" ] || fail "libpenkit2.so.1 is not installed"
libdir=$(dirname "$penkit2")

# Each program: in the private folder, linked from bin/ by a relative link
# (which stays right wherever the tree is unpacked), with a manual page.
for program in Skrib_Stylus_Driver Skrib_Mouse_Driver Skrib_Calibration Skrib_Stylus_Preference \
               start-kelo stop-kelo skribsys penkit skrib-debug-events skrib-pen-view; do
  [ -x "$root/$private/$program" ] && [ ! -L "$root/$private/$program" ] || fail "$private/$program is not a program"
  link=$(readlink "$root/bin/$program") || fail "bin/$program is not a link"
  [ "$link" = "../$private/$program" ] || fail "bin/$program leads to $link, not ../$private/$program"
  [ -f "$root/share/man/man1/$program.1" ] || fail "no manual page share/man/man1/$program.1"
done
[ ! -e "$root/$private/skrib-receiver-sim" ] || fail "the tests' receiver simulator is installed"
ok "the programs in $private, linked from bin/, each with its manual page"

# The shared libraries by their SONAMEs, the development links beside them;
# the whiteboard API library in the private folder, where the service's run
# path (relative to its own folder) finds it.
for library in libpenkit2.so.1 libSkribSys.so.2; do
  soname=$(objdump -p "$root/$libdir/$library" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "$library" ] || fail "$libdir/$library has the SONAME '$soname'"
  [ "$(readlink -f "$root/$libdir/${library%.1}")" = "$(readlink -f "$root/$libdir/$library")" ] \
    || fail "$libdir/${library%.1} does not lead to $library"
done
[ -f "$root/lib/skrib/libWBApi.so.1" ] || fail "lib/skrib/libWBApi.so.1 is missing"
objdump -p "$root/$private/Skrib_Stylus_Driver" | grep -E '(RUNPATH|RPATH).*\$ORIGIN/\.\.' >/dev/null \
  || fail "the service's run path does not name the private folder (\$ORIGIN/..)"
ok "$libdir: libpenkit2.so.1 and libSkribSys.so.2 by their SONAMEs; the whiteboard API library private"

# For developers: headers, the schema, pkg-config files naming this prefix.
for file in include/penkit2/lumo_connection.h include/penkit2/WBApi.pb.h include/penkit2/WBApi.proto \
            include/SkribSys/commandhandler.h; do
  [ -f "$root/$file" ] || fail "$file is missing"
done
for pc in penkit2 SkribSys; do
  grep -qx "libdir=$prefix/$libdir" "$root/$libdir/pkgconfig/$pc.pc" || fail "$pc.pc does not name $prefix/$libdir"
done
ok "headers, WBApi.proto and the pkg-config files"

# The headers are the libraries' public interface: each compiles on its own
# from the installed folder (a template's "-inl.h" half comes with its
# header), and the libraries' internal ones are not there.
for folder in penkit2 SkribSys; do
  for header in "$root/include/$folder"/*.h; do
    case "$header" in *-inl.h) continue ;; esac
    printf '#include "%s"\n' "$(basename "$header")" \
      | c++ -std=c++20 -fsyntax-only -I"$root/include/$folder" -x c++ - 2>"$stage/header.log" \
      || { head -n 5 "$stage/header.log" >&2; fail "include/$folder/$(basename "$header") does not compile on its own"; }
  done
done
for internal in penkit2/myDeque.h penkit2/stroke.h penkit2/jitter.h penkit2/packet_record.h SkribSys/linkwatch.h; do
  [ ! -e "$root/include/$internal" ] || fail "the internal header include/$internal is installed"
done
ok "every installed header compiles on its own; the internal ones stay inside"

# The catalogues beside the programs, where they look for them. The
# toolkit's are links to Qt's own, outside the staged tree: they are followed
# on this machine.
for catalogue in dedazizez_de_DE dedazizez_fr_FR dedazizez_zh_CN dedazizez_zh_TW qt_de_DE qt_zh_TW \
                 calibrationClient_de calibrationClient_zh_CN; do
  path="$root/$private/$catalogue.qm"
  if [ -L "$path" ]; then
    target=$(readlink -m "$path")
    path=${target#"$stage"}
  fi
  [ -s "$path" ] || fail "$private/$catalogue.qm is missing or leads nowhere"
done
ok "the catalogues in $private"

# The session's and the menu's entries start the installed programs; their
# icons are there; the udev rule.
units=lib/systemd/user
entries=("$root/$units/skrib-stylus-driver.service" "$root/$units/skrib-mouse-driver.service"
         "$root/share/applications/skrib-stylus-preference.desktop" "$root/share/applications/skrib-calibration.desktop"
         "$stage$sysconfdir/xdg/autostart/skrib-stylus-preference.desktop"
         "$stage$sysconfdir/xdg/autostart/skrib-mouse-driver.desktop")
for entry in "${entries[@]}"; do
  [ -f "$entry" ] || fail "$entry is missing"
  for program in $(sed -n 's/^\(ExecStart\|Exec\|TryExec\)="\{0,1\}\([^" ]*\).*/\2/p' "$entry"); do
    [ -x "$stage$program" ] || fail "$(basename "$entry") starts $program, which is not installed"
  done
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -z "$icon" ] || [ -f "$root/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$(basename "$entry"): no icon $icon"
done
grep -q 'TAG+="uaccess"' "$root/lib/udev/rules.d/70-skrib-receivers.rules" || fail "the udev rule is missing"
grep -q 'OPTIONS+="static_node=uinput", TAG+="uaccess"' "$root/lib/udev/rules.d/70-skrib-uinput.rules" \
  || fail "the udev rule for /dev/uinput is missing"
ok "units, menu and autostart entries start the installed programs; icons; the udev rule"

# Without the companion programs an installation gets the standalone setup.
grep -qx 'standalonemode=0' "$stage$sysconfdir/xdg/vantor.com/skribstylusdriver.conf" \
  || fail "the machine's default driver settings (the standalone setup) are missing"
ok "the machine's default driver settings"
