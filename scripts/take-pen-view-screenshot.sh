#!/usr/bin/env bash
# Takes the README's picture of the pen view: the service reads a recording
# of a stroke with jitter, a spike and a sample far off, on a board with a
# stored calibration whose fifth point was tapped 40 units off; the picture
# is taken just after the stroke. Builds what it runs (release), writes
# docs/pen-view.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/desktop.sh"
bin="$top/build/bin"
if [ -z "${SKRIB_SCREENSHOTS_INSIDE:-}" ]; then
  "$top/scripts/build.sh" release --target Skrib_Stylus_Driver skrib-pen-view penkit
  SKRIB_SCREENSHOTS_INSIDE=1 exec "$top/scripts/in-private-network.sh" "$0" "$@"
fi
use_private_home

{ printf 'wait 1000\n'; cat "$top/tests/recordings/pen-diagnostics.desc"; printf 'wait 8000\n'; } >"$work/pen.desc"
"$bin/penkit" synth "$work/pen.desc" "$work/pen.rec" >/dev/null

# A calibration around the stroke: board x -300..900, y 700..1600; the fifth
# point tapped 40 units beside where the others put it.
mkdir -p "$work/config/vantor.com"
{
  echo "[General]"
  n=1
  for column in 0 1 2; do
    for row in 0 1 2; do
      bx=$((-300 + 600 * column)); by=$((700 + 450 * row))
      [ $n -eq 5 ] && bx=$((bx + 40))
      sx=$((51 + 461 * column)); sy=$((58 + 326 * row))
      echo "point$n=\"$bx, $by, $sx, $sy\""
      n=$((n + 1))
    done
  done
  echo "CalibratedScreenWidth=1024"
  echo "CalibratedScreenHeight=768"
} >"$work/config/vantor.com/skribstylusdriver.conf"

display=$(free_display)
Xvfb "$display" -screen 0 1100x700x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1

SKRIB_WBAPI_PORT="file:$work/pen.rec" "$bin/Skrib_Stylus_Driver" -exec >"$work/service.log" 2>&1 &
pids+=($!)
"$bin/skrib-pen-view" >"$work/view.log" 2>&1 &
pids+=($!)
until grep -q "receiver found on" "$work/service.log"; do sleep 0.1; done
# The recording's 1 s wait, the 0.8 s rest, the stroke: its end.
sleep 3.6
xdotool search --name "Skrib Pen View" windowmove 0 0 windowsize 1100 700 >/dev/null 2>&1 || true
sleep 0.3
import -window root "$top/docs/pen-view.png"
echo "written: docs/pen-view.png"
