#!/usr/bin/env bash
# The suite's main job: the whole suite on a virtual desktop, driven by a
# recording. A synthesized recording replaces the receiver: the user first
# taps the nine targets of the calibration client, then writes the word "hi"
# and draws a star. The pen driver service reads it through the whiteboard
# API and the SDK; the calibration client sends it the point pairs; the
# mouse driver moves and clicks the X pointer; a drawing window paints while
# button 1 is held. At the end: a screenshot of the drawing, a summary, and
# everything started is stopped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release

bin="$top/build"
description="$top/tests/recordings/main-job.desc"
screenshot="$bin/main-job.png"
work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
pids=()

cleanup() {
  "$bin/service/Skrib_Stylus_Driver" -terminate >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== synthesizing the recording ($description)"
"$bin/sdk/tools/penkit" synth "$description" "$work/drawing.rec"

display=""
for n in $(seq 90 189); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
echo "== starting Xvfb on $display"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$bin/tests/drawing/skrib-draw-window" --screenshot "$screenshot" >"$work/draw.log" &
draw=$!
pids+=($draw)

echo "== starting the pen driver service on the recording, and the mouse driver"
SKRIB_WBAPI_PORT="file:$work/drawing.rec" "$bin/service/Skrib_Stylus_Driver" -exec >"$work/service.log" 2>&1 &
pids+=($!)
"$bin/service/tools/skrib-debug-events" --format 3 >"$work/records.log" 2>/dev/null &
pids+=($!)
"$bin/mousedriver/Skrib_Mouse_Driver" >"$work/mouse.log" 2>&1 &
pids+=($!)

echo "== waiting for the service to find its \"receiver\" (5 s), then starting the calibration client"
for _ in $(seq 300); do
  grep -q "connected:  YES" "$work/service.log" && break
  sleep 0.1
done
"$bin/calibrationClient/Skrib_Calibration" >"$work/calibration.log" 2>&1 &
calibration=$!
pids+=($calibration)
if wait "$calibration" && grep -q "width: 1024 height: 768" "$work/service.log"; then
  echo "== calibrated: the service has the nine point pairs"
else
  echo "the calibration did not complete; the calibration client said:" >&2
  tail -n 20 "$work/calibration.log" >&2
  exit 1
fi

echo "== waiting for the recording to end"
for _ in $(seq 600); do
  grep -q "WM_BOARDCOMMLOST" "$work/service.log" && break
  sleep 0.1
done
if ! grep -q "WM_BOARDCOMMLOST" "$work/service.log"; then
  echo "the recording did not end in time; the service said:" >&2
  tail -n 20 "$work/service.log" >&2
  exit 1
fi
# The mouse driver may still be working through the last records: wait until
# every press has its release.
for _ in $(seq 100); do
  [ "$(grep -c '^press 1' "$work/draw.log")" = "$(grep -c '^release 1' "$work/draw.log")" ] && break
  sleep 0.1
done

kill -TERM "$draw"
wait "$draw" || true
echo
echo "== summary"
echo "position records received by a format-3 client: $(grep -c SKRIB_EVENT_POSITION "$work/records.log" || true)"
echo "drawing window: $(tail -n 1 "$work/draw.log")"
echo "screenshot: $screenshot"
