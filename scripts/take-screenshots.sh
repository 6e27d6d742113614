#!/usr/bin/env bash
# Takes the README's pictures of the tray application on a virtual desktop
# with a tray host, as an installation without the companion programs has
# it (the package's default driver settings): the first start without a
# receiver, the tray menu open, the preferences after Cancel; then with a
# receiver (the receiver simulator on a serial line: it says what it is and
# can save power), the balloon offering a newer version, the preferences
# dialog's two tabs, the Bluetooth pairing window, the missing-device
# dialog. Builds what it runs (release), writes docs/*.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/desktop.sh"
bin="$top/build/bin"
if [ -z "${SKRIB_SCREENSHOTS_INSIDE:-}" ]; then
  "$top/scripts/build.sh" release --target Skrib_Stylus_Driver Skrib_Stylus_Preference penkit skrib-debug-events \
    skrib-receiver-sim
  SKRIB_SCREENSHOTS_INSIDE=1 exec "$top/scripts/in-private-network.sh" "$0" "$@"
fi
use_private_home


# The installed defaults: the machine's driver settings as the package ships
# them (here the user's, which a virtual desktop's programs read first).
mkdir -p "$work/config/vantor.com"
cp "$top/packaging/config/skribstylusdriver.conf" "$work/config/vantor.com/skribstylusdriver.conf"

# The maker's feed, on loopback, naming a newer version; it answers once told
# to (the file feed-go), so that its balloon comes after the connection's.
mkdir -p "$work/config/vantor.com"
printf '[General]\ncheckforupdates=true\n' >"$work/config/vantor.com/skribpreferences.ini"
python3 - "$work/feed-port" "$work/feed-go" >/dev/null 2>&1 <<'SERVER' &
import http.server, os, sys, time
FEED = (b'<?xml version="1.0"?><updates><os><type>linux</type><version>9.9.0.0</version>'
        b'<update>https://www.vantor.com/update</update></os></updates>')
class Feed(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        for _ in range(300):
            if os.path.exists(sys.argv[2]):
                break
            time.sleep(0.1)
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(FEED)))
        self.end_headers()
        self.wfile.write(FEED)
server = http.server.HTTPServer(("127.0.0.1", 0), Feed)
open(sys.argv[1] + ".new", "w").write(str(server.server_port))
os.rename(sys.argv[1] + ".new", sys.argv[1])
server.serve_forever()
SERVER
pids+=($!)
until [ -s "$work/feed-port" ]; do sleep 0.1; done
export SKRIB_UPDATE_SERVER="http://127.0.0.1:$(cat "$work/feed-port")"

display=$(free_display)
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
sleep 1
start_tray_host
pids+=($!)

window_of() {  # the id of the viewable window with that name
  xwininfo -root -tree | awk -v name="\"$1\":" '$2 == name || index($0, name) { print $1; exit }'
}

# The first start without a receiver: the icon, its balloon and the
# missing-device dialog; the menu; the preferences after Cancel.
SKRIB_WBAPI_PORT="file:$work/no-receiver.rec" "$bin/Skrib_Stylus_Driver" -exec >"$work/first-service.log" 2>&1 &
first_service=$!
"$bin/Skrib_Stylus_Preference" >"$work/first-tray.log" 2>&1 &
first_tray=$!
pids+=("$first_service" "$first_tray")
until [ -n "$(window_of "Skrib Device disconnected")" ]; do sleep 0.2; done
sleep 1.5
import -window root "$top/docs/first-start.png"
xdotool windowunmap "$(window_of "Skrib Device disconnected")"
until read -r x y < <(tray_icon) && [ -n "$x" ]; do sleep 0.2; done
xdotool mousemove "$x" "$y" click 1
sleep 1
import -window root -crop 190x190+834+578 "$top/docs/tray-menu.png"
xdotool key Down Return  # "System Preferences", the first enabled entry
sleep 1.5
prefs=$(window_of "System Preferences")
xdotool key Escape  # Cancel
sleep 0.5
xdotool mousemove "$x" "$y" click 1
sleep 0.5
xdotool key Down Return
sleep 1.5
import -window "$(window_of "System Preferences")" "$top/docs/preferences-after-cancel.png"
xdotool key Escape
kill "$first_tray" "$first_service"
wait "$first_tray" "$first_service" 2>/dev/null || true
sleep 1

# The receiver: one that can save power, and does (its default).
coproc receiver { exec "$bin/skrib-receiver-sim" --set "device-info=02 2D 00 03 01 19" --set power-down=off; }
pids+=($receiver_PID)
read -r -t 10 receiver_line <&"${receiver[0]}"
"$bin/Skrib_Stylus_Driver" -exec -serial "$receiver_line" >"$work/service.log" 2>&1 &
pids+=($!)
"$bin/skrib-debug-events" --format 0 >"$work/records.log" 2>/dev/null &
pids+=($!)
"$bin/Skrib_Stylus_Preference" >"$work/tray.log" 2>&1 &
pids+=($!)

until grep -q "SKRIB_EVENT_STATUS connected=1" "$work/records.log"; do sleep 0.2; done
# The balloon offering the newer version, above the icon.
sleep 1
touch "$work/feed-go"
sleep 1.5
import -window root -crop 380x110+640+658 "$top/docs/update-balloon.png"
read -r x y < <(tray_icon)

xdotool mousemove "$x" "$y" click 1
sleep 1
xdotool key Escape

# The preferences: "System Preferences" is the second enabled entry.
xdotool mousemove "$x" "$y" click 1
sleep 0.5
xdotool key Down Down Return
sleep 1.5
prefs=$(window_of "System Preferences")
import -window "$prefs" "$top/docs/preferences-stylus.png"
xdotool mousemove --window "$prefs" 170 24 click 1  # the "Connection" tab
# The dialog asks for the receiver's device information 3 s after it opens;
# the power-saving box shows once it has come, with the receiver's mode.
sleep 3
import -window "$prefs" "$top/docs/preferences-connection.png"

# "Bluetooth Settings..." opens the pairing window (this machine has no
# Bluetooth: it lists "USB" only).
xdotool mousemove --window "$prefs" 210 104 click 1
sleep 1.5
pairing=$(window_of "Skrib Receiver Connection")
import -window "$pairing" "$top/docs/pairing-window.png"
xdotool windowunmap "$pairing"
xdotool key Escape

# The receiver goes: the missing-device dialog.
echo quit >&"${receiver[1]}"
until grep "SKRIB_EVENT_STATUS" "$work/records.log" | tail -n 1 | grep -q "connected=0"; do sleep 0.2; done
sleep 2
read -r dx dy dw dh < <(xwininfo -id "$(window_of "Skrib Device disconnected")" |
  awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /Width/ { w = $NF } /Height/ { h = $NF }
       END { print x, y, w, h }')
import -window root -crop "${dw}x${dh}+${dx}+${dy}" "$top/docs/missing-device.png"
echo "written: docs/first-start.png docs/preferences-after-cancel.png docs/update-balloon.png docs/pairing-window.png docs/tray-menu.png docs/preferences-stylus.png docs/preferences-connection.png docs/missing-device.png"
