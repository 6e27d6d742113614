#!/usr/bin/env bash
# The suite's main job: the whole suite on a virtual desktop, driven by a
# recording. A simulated receiver on a serial line (skrib-receiver-sim) draws
# a synthesized recording: the user first taps the nine targets of the
# calibration client, then writes the word "hi" and draws a star; it also
# answers the service's questions (its firmware, device information, power
# saving) as a receiver does. The pen driver service reads it through the
# whiteboard API and the SDK; the tray application sits in a system tray (trayer), and
# the calibration client is started from its menu with a click and the
# keyboard, as a user would; the calibration client sends the service the
# point pairs; the mouse driver moves and clicks the X pointer; a drawing
# window paints while button 1 is held. At the end: a screenshot of the
# desktop, a summary with the receiver as the preferences show it, and
# everything started is stopped. An installed suite, which has no simulator,
# plays the recording in place of the receiver (SKRIB_MAIN_JOB_RECEIVER=
# recording does so from the build too).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/desktop.sh"
build="$top/build"
# Every program of the suite, side by side: the build's, or an installed
# suite's (the package test runs the job from /usr/bin); likewise the drawing
# window and where the screenshot goes.
bin="${SKRIB_MAIN_JOB_PROGRAMS:-$build/bin}"
draw_window="${SKRIB_MAIN_JOB_DRAW_WINDOW:-$build/tests/drawing/skrib-draw-window}"
screenshot="${SKRIB_MAIN_JOB_SCREENSHOT:-$build/main-job.png}"
simulator="$bin/skrib-receiver-sim"
receiver_kind="${SKRIB_MAIN_JOB_RECEIVER:-simulator}"
receiver_why="SKRIB_MAIN_JOB_RECEIVER=$receiver_kind"
if [ ! -x "$simulator" ]; then
  receiver_kind=recording receiver_why="there is no receiver simulator beside the programs"
fi

# Set up and build only what the job runs; then run it in a network
# namespace of its own (see in-private-network.sh), where no other program
# holds the service's port.
if [ -z "${SKRIB_MAIN_JOB_INSIDE:-}" ]; then
  "$top/scripts/setup.sh"
  "$top/scripts/build.sh" release --target Skrib_Stylus_Driver Skrib_Mouse_Driver Skrib_Calibration penkit \
    skrib-debug-events skrib-draw-window Skrib_Stylus_Preference skrib-receiver-sim
  SKRIB_MAIN_JOB_INSIDE=1 exec "$top/scripts/in-private-network.sh" "$0" "$@"
fi
if ss -Hltn 'sport = :7802' 2>/dev/null | grep -q .; then
  echo "another program already listens on 127.0.0.1:7802 (a pen driver service of yours, or a test):" \
       "stop it, or run this as root so that the job gets a network of its own" >&2
  exit 1
fi

description="$top/tests/recordings/main-job.desc"
work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
# The settings go to a folder of the job's own, unless the caller's user is
# one made for the job (SKRIB_MAIN_JOB_KEEP_HOME=1).
if [ "${SKRIB_MAIN_JOB_KEEP_HOME:-}" = 1 ]; then
  export XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$HOME/.config}" XDG_RUNTIME_DIR="$work/runtime"
else
  export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
fi
# The tray's update check goes to a port of loopback that refuses, never out.
export SKRIB_UPDATE_SERVER="http://127.0.0.1:1"
# The virtual desktop is a seat of its own: the service does not ask the
# machine's logind whose session is shown (run over SSH, it would let go).
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
pids=()

cleanup() {
  "$bin/Skrib_Stylus_Driver" -terminate >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS WHAT LOG COMMAND...: waits until COMMAND succeeds; on a
# time-out says what did not happen, shows the end of LOG, and fails.
wait_for() {
  local seconds=$1 what=$2 log=$3
  shift 3
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  echo "run-main: $what did not happen within $seconds s; the end of $(basename "$log"):" >&2
  tail -n 20 "$log" >&2
  exit 1
}
# What the job waits on is what a client of the service sees (status
# records) and what the service stores, never its traces: the caller's
# logging settings cannot change it.
receiver_connected() { grep -q "SKRIB_EVENT_STATUS connected=1" "$work/records.log"; }
receiver_lost() { receiver_connected && grep "SKRIB_EVENT_STATUS" "$work/records.log" | tail -n 1 | grep -q "connected=0"; }
calibration_stored() { grep -qs "CalibratedScreenWidth=1024" "$XDG_CONFIG_HOME/vantor.com/skribstylusdriver.conf"; }
presses_released() { [ "$(grep -c '^press 1' "$work/draw.log")" = "$(grep -c '^release 1' "$work/draw.log")" ]; }
calibration_client_gone() { ! pgrep -u "$(id -u)" -x Skrib_Calibrati >/dev/null; }
tray_icon_shown() { [ -n "$(tray_icon)" ]; }

echo "== synthesizing the recording ($description)"
"$bin/penkit" synth "$description" "$work/drawing.rec"

display=$(free_display)
echo "== starting Xvfb on $display"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
display_up() { xdpyinfo -display "$display" >/dev/null 2>&1; }
wait_for 10 "Xvfb starting" /dev/null display_up

"$draw_window" >"$work/draw.log" &
draw=$!
pids+=($draw)
# The tray host after the drawing window, so its panel is on top.
sleep 0.5
start_tray_host
pids+=($!)

if [ "$receiver_kind" = simulator ]; then
  # The receiver: its firmware and serial number are the simulator's own; it
  # can save power (its device information says so) and does (off after an
  # idle while, its default). Control lines go to its input; it answers
  # each with "ok" or "error: ...".
  echo "== starting the simulated receiver on a serial line"
  coproc receiver { exec "$simulator" --set "device-info=02 2D 00 03 01 19" --set power-down=off 2>"$work/receiver.log"; }
  pids+=($receiver_PID)
  if ! read -r -t 10 receiver_line <&"${receiver[0]}"; then
    echo "run-main: the simulated receiver did not start:" >&2
    cat "$work/receiver.log" >&2
    exit 1
  fi
  # tell_receiver LINE...: one control line; its answer's lines on stdout.
  tell_receiver() {
    echo "$*" >&"${receiver[1]}"
    local answer
    while read -r -t 130 answer <&"${receiver[0]}"; do
      case $answer in ok) return 0 ;; error:*) echo "run-main: the receiver: $answer" >&2; return 1 ;; *) echo "$answer" ;; esac
    done
    return 1
  }
  echo "== starting the pen driver service on the receiver ($receiver_line), and the mouse driver"
  "$bin/Skrib_Stylus_Driver" -exec -serial "$receiver_line" >"$work/service.log" 2>&1 &
else
  echo "== starting the pen driver service on the recording, and the mouse driver"
  SKRIB_WBAPI_PORT="file:$work/drawing.rec" "$bin/Skrib_Stylus_Driver" -exec >"$work/service.log" 2>&1 &
fi
pids+=($!)
"$bin/skrib-debug-events" --format 3 >"$work/records.log" 2>/dev/null &
pids+=($!)
"$bin/Skrib_Mouse_Driver" >"$work/mouse.log" 2>&1 &
pids+=($!)

echo "== starting the tray application (an installation without the scrapbook, the missing-device notice off)"
mkdir -p "$XDG_CONFIG_HOME/vantor.com"
printf '[General]\nstandalonemode=0\n' >"$XDG_CONFIG_HOME/vantor.com/skribstylusdriver.conf"
printf '[General]\nconnectmethod=0\nnotifyInactivehardware=0\nshowlowbattery=1\nbutton1setting=0\nbutton2setting=1\n' \
  >"$XDG_CONFIG_HOME/vantor.com/skribpreferences.ini"
"$bin/Skrib_Stylus_Preference" >"$work/tray.log" 2>&1 &
pids+=($!)
wait_for 10 "the tray icon showing" "$work/tray.log" tray_icon_shown

echo "== waiting for the service to find its \"receiver\" (5 s), then choosing Calibrate in the tray menu"
wait_for 30 "the service finding its receiver" "$work/service.log" receiver_connected
# The receiver draws from now on, as the recording would from its opening.
[ "$receiver_kind" = recording ] || tell_receiver play "$work/drawing.rec"
sleep 0.5  # the tray enables Calibrate on the same status record
read -r icon_x icon_y < <(tray_icon)
xdotool mousemove "$icon_x" "$icon_y" click 1
sleep 0.5
xdotool key Down Return  # the first entry, "Calibrate"
wait_for 30 "the service storing the calibration" "$work/service.log" calibration_stored
wait_for 10 "the calibration client ending" "$work/tray.log" calibration_client_gone
echo "== calibrated: the service has the nine point pairs"

echo "== waiting for the recording to end"
if [ "$receiver_kind" = simulator ]; then
  tell_receiver wait-played 120000 >/dev/null
  # The receiver as the preferences show it, from what the service answers.
  "$bin/skrib-debug-events" --format 0 --send 30 --send 31 >"$work/receiver-info.log" 2>/dev/null &
  info_client=$!
  receiver_answered() { grep -q SKRIB_EVENT_POWER_DOWN_MODE "$work/receiver-info.log"; }
  wait_for 10 "the service answering for the receiver" "$work/receiver-info.log" receiver_answered
  kill "$info_client" 2>/dev/null || true
  tell_receiver quit >/dev/null || true  # the receiver goes
fi
wait_for 60 "the end of the recording" "$work/service.log" receiver_lost
# The mouse driver may still be working through the last records.
wait_for 10 "every press of the drawing window's being released" "$work/draw.log" presses_released

import -window root "$screenshot"
kill -TERM "$draw"
wait "$draw" || true
echo
echo "== summary"
echo "position records received by a format-3 client: $(grep -c SKRIB_EVENT_POSITION "$work/records.log" || true)"
echo "drawing window: $(tail -n 1 "$work/draw.log")"
if [ "$receiver_kind" = simulator ]; then
  # The preferences' hardware line and power-saving box, from the same records.
  field() { grep -m1 "$1" "$work/receiver-info.log" | tr ' ' '\n' | sed -n "s/^$2=//p" | tr -d '"'; }
  firmware=$(field SKRIB_EVENT_HW_INFO firmware)
  printf 'receiver, as the preferences show it: Hardware version %s connected to a serial line (PID=0x%x, HWID=0x%x, ConfigID=0x%x)\n' \
    "$firmware" "$(field SKRIB_EVENT_DEVICE_INFO productId)" "$(field SKRIB_EVENT_HW_INFO hardwareId)" \
    "$(field SKRIB_EVENT_HW_INFO value112)"
  case $(field SKRIB_EVENT_POWER_DOWN_MODE mode) in
    160) echo "power saving: on (the receiver switches itself off after 60 minutes without use)" ;;
    161) echo "power saving: off (the receiver never switches itself off)" ;;
    *) echo "power saving: the receiver did not say" ;;
  esac
else
  echo "receiver: a recording played in its place ($receiver_why)"
fi
echo "screenshot: $screenshot"
