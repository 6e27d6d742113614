#!/usr/bin/env bash
# mmdebstrap's customize hook in tests/packaging/run.sh, run on the host:
#   in-root.sh ROOT STAGE
# ROOT is the new Debian 12 system (its /proc, /sys and /dev mounted), STAGE
# the folder of what the test brings (the packages in debs/, the checks, the
# main job's scripts and recording, the drawing window). Installs the
# packages with apt, runs the checks and the main job as an ordinary user,
# purges the packages and shows what is left of them.
set -euo pipefail
root=$1 stage=$2
packages=(skrib-driver libpenkit2-1 libpenkit2-dev libskribsys2 libskribsys-dev)
user=teacher
test_folder=/srv/skrib-test

in_root() { chroot "$root" "$@"; }
# The user's session as a login would give it, without PAM (the new system
# has no login of its own).
as_user() {
  chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="/home/$user" USER="$user" LOGNAME="$user" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin \
    LANG=C.UTF-8 "$@"
}
# Every path of the system but the kernel's, the test's own and the
# temporary ones.
listing() {
  in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /var/tmp \
    -o -path "$test_folder" \) -prune -o -print | LC_ALL=C sort
}

cp -a "$stage" "$root$test_folder"
chmod -R a+rX "$root$test_folder"
in_root useradd --create-home --shell /bin/bash "$user"
listing >"$stage/../before-install.list"

echo "== installing ${packages[*]} with apt"
debs=()
for package in "${packages[@]}"; do
  found=("$root$test_folder/debs/${package}_"*.deb)
  [ -f "${found[0]}" ] || { echo "FAILED: no package $package was built" >&2; exit 1; }
  debs+=("${found[0]#"$root"}")
done
if ! in_root apt-get install -y -q "${debs[@]}" >"$stage/../apt-install.log" 2>&1; then
  echo "FAILED: apt-get install; the end of its output:" >&2
  tail -n 20 "$stage/../apt-install.log" >&2
  exit 1
fi
grep -E '^Setting up (skrib|libpenkit|libskribsys)' "$stage/../apt-install.log"
echo "   and $(grep -c '^Setting up' "$stage/../apt-install.log") packages in all, their dependencies from Debian's"

echo "== the checks, as the user $user"
as_user "$test_folder/as-user.sh"

echo "== the main job from the installed programs, as the user $user, in a network of its own"
unshare --net -- sh -c 'ip link set lo up && exec "$@"' in-private-network \
  chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="/home/$user" USER="$user" LOGNAME="$user" SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  QT_LOGGING_RULES="*.debug=false" SKRIB_MAIN_JOB_INSIDE=1 SKRIB_MAIN_JOB_KEEP_HOME=1 SKRIB_MAIN_JOB_PROGRAMS=/usr/bin \
  SKRIB_MAIN_JOB_DRAW_WINDOW="$test_folder/draw-window" SKRIB_MAIN_JOB_SCREENSHOT="/home/$user/main-job.png" \
  "$test_folder/scripts/run-main.sh"
cp "$root/home/$user/main-job.png" "$stage/../main-job-installed.png"
rm "$root/home/$user/main-job.png"

echo "== purging the packages (and what apt installed for them)"
in_root apt-get purge -y -q "${packages[@]}" >/dev/null
in_root apt-get autoremove --purge -y -q >/dev/null
if in_root dpkg-query -W "${packages[@]}" >/dev/null 2>&1; then
  echo "dpkg still knows of the packages after the purge:" >&2
  in_root dpkg-query -W "${packages[@]}" >&2
  exit 1
fi
listing >"$stage/../after-purge.list"

# What the purge left that was not there before: only the user's own files
# may name the suite; the rest is apt's and dpkg's bookkeeping.
LC_ALL=C comm -13 "$stage/../before-install.list" "$stage/../after-purge.list" >"$stage/../left.list"
ours='skrib|penkit|wbapi|kelo|vantor'
echo "== left after the purge, of the suite:"
grep -iE "$ours" "$stage/../left.list" | sed 's/^/   /' || true
echo "== left after the purge, other than apt's and dpkg's bookkeeping and the user's home:"
grep -vE "^/(var/lib/(dpkg|apt|ucf)|var/cache|var/log|home/$user)(/|$)" "$stage/../left.list" | sed 's/^/   /' || true
strays=$(grep -iE "$ours" "$stage/../left.list" | grep -vE "^/home/$user/" || true)
if [ -n "$strays" ]; then
  echo "FAILED: the purge left files of the suite outside the user's home:" >&2
  echo "$strays" >&2
  exit 1
fi
grep -q "^/home/$user/.config/vantor.com/skribstylusdriver.conf$" "$stage/../left.list" \
  || { echo "FAILED: the user's driver settings (the calibration) did not stay" >&2; exit 1; }
echo "ok: nothing of the suite is left but $user's own settings"
