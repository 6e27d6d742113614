#!/usr/bin/env bash
# Takes the README's pictures of the calibration screen: the service reads a
# recording in which the teacher taps the targets, one of them 30 px beside
# its target; the pictures show the progress, the request to tap that target
# again, and the end with the calibration's accuracy. Builds what it runs
# (release), writes docs/calibration-*.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/desktop.sh"
bin="$top/build/bin"
if [ -z "${SKRIB_SCREENSHOTS_INSIDE:-}" ]; then
  "$top/scripts/build.sh" release --target Skrib_Stylus_Driver Skrib_Calibration penkit
  SKRIB_SCREENSHOTS_INSIDE=1 exec "$top/scripts/in-private-network.sh" "$0" "$@"
fi
use_private_home
export TMPDIR="$work"  # the tool palette's socket is looked for there

# The nine targets of a 1024 x 768 screen, the fifth tapped 30 px to the
# right, then tapped again when the screen asks for it.
{
  printf 'screen 1024 768\nprojector -1500 400  1500 400  -1580 2650  1580 2650\nreceiver 0 0\n'
  printf 'rate 100\nnoise 1.5 7\nunits screen\nwait 4000\n'
  for target in "51 58" "51 384" "51 710" "512 58" "542 384" "512 710" "973 58" "973 384" "973 710" "512 384"; do
    printf 'down %s\nhold 80\nup\nwait 1200\n' "$target"
  done
  printf 'wait 8000\n'
} >"$work/taps.desc"
"$bin/penkit" synth "$work/taps.desc" "$work/taps.rec" >/dev/null

display=$(free_display)
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1

QT_LOGGING_RULES="*.debug=true;qt.*.debug=false" SKRIB_WBAPI_PORT="file:$work/taps.rec" "$bin/Skrib_Stylus_Driver" -exec >"$work/service.log" 2>&1 &
pids+=($!)
until grep -q "connected:  YES" "$work/service.log"; do sleep 0.2; done
started=$(date +%s.%N)  # the recording plays from here
"$bin/Skrib_Calibration" >"$work/client.log" 2>&1 &
pids+=($!)

wait_for() {  # text in the client's output
  until grep -q "$1" "$work/client.log"; do sleep 0.1; done
}
# After the fourth tap ("5 of 9": the recording's taps come 1.28 s apart
# after 4 s), the request to tap again, the end.
sleep "$(awk -v s="$started" -v now="$(date +%s.%N)" 'BEGIN { d = s + 8.6 - now; print (d > 0 ? d : 0) }')"
import -window root "$top/docs/calibration-progress.png"
wait_for "tap check: target"
sleep 0.3
import -window root "$top/docs/calibration-tap-again.png"
wait_for "Calibration saved"
sleep 0.3
import -window root "$top/docs/calibration-saved.png"
echo "written: docs/calibration-progress.png docs/calibration-tap-again.png docs/calibration-saved.png"
