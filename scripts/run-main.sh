#!/usr/bin/env bash
# The suite's main job: the whole suite on a virtual desktop, driven by a
# recording. A synthesized recording of the word "hi" and a star drawn with
# the stylus replaces the receiver; the pen driver service (with a stored
# calibration for the recording's board) reads it through the whiteboard
# API and the SDK; the mouse driver moves and clicks the X pointer; a
# drawing window paints while button 1 is held. At the end: a screenshot of
# the drawing, a summary, and everything started is stopped.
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

echo "== storing a calibration for the recording's board (the nine targets of a 1024 x 768 screen)"
settings="$XDG_CONFIG_HOME/vantor.com/skribstylusdriver.conf"
mkdir -p "$(dirname "$settings")"
{
  echo "[General]"
  n=1
  while read -r sx sy bx by; do
    echo "point$n=\"$bx, $by, $sx, $sy\""
    n=$((n + 1))
  done < <("$bin/sdk/tools/penkit" locate "$description" 51 58 51 384 51 710 512 58 512 384 512 710 973 58 973 384 973 710)
  echo "CalibratedScreenWidth=1024"
  echo "CalibratedScreenHeight=768"
  echo "kelosetting1=0"
  echo "kelosetting2=0"
  echo "kelosetting3=5"
  echo "settings_initialized=true"
} > "$settings"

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

echo "== waiting for the recording to end (the service finds its receiver after 5 s)"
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
