# Shell helpers for the scripts that put the suite on a virtual desktop
# (run-main.sh and the take-*screenshots.sh scripts). Sourced, not run.

# A display number no X server uses: no lock file, no socket.
free_display() {
  local n
  for n in $(seq 90 189); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then echo ":$n"; return 0; fi
  done
  return 1
}

# The tray application's icon in trayer's panel, as "X Y" of its centre;
# nothing while there is none.
tray_icon() {
  xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/ { inside = 1; next }
    inside && /Skrib_Stylus_Preference/ { split($NF, at, "+"); split($(NF-1), size, "x");
      print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit }'
}

# The tray host, at the bottom right of the screen.
start_tray_host() {
  trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true --transparent false \
    >/dev/null 2>&1 &
}

# A home of the script's own for the programs it starts (settings, runtime
# folder) in $work; the processes put in $pids are stopped and $work removed
# when the script ends.
use_private_home() {
  work=$(mktemp -d)
  mkdir -m 700 "$work/runtime"
  export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" LANG=en_US.UTF-8
  pids=()
  trap stop_and_remove_private_home EXIT
}
stop_and_remove_private_home() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
