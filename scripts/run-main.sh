#!/usr/bin/env bash
# The suite's main job: the pen driver service in the foreground, with a
# settings folder of its own, seen through the protocol debugging client.
# The client subscribes, asks the service for a few things, prints every
# record it receives decoded, and the service is stopped at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release

work=$(mktemp -d)
mkdir -m 700 "$work/runtime"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
driver="$top/build/service/Skrib_Stylus_Driver"
service_log="$work/service.log"

cleanup() {
  "$driver" -terminate >/dev/null 2>&1 || true
  [ -n "${service_pid:-}" ] && wait "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== starting the pen driver service (traces in $service_log while it runs)"
"$driver" -exec >"$service_log" 2>&1 &
service_pid=$!

echo "== the client's view: subscribe, show the palette, hide both, diagnostics, device information,"
echo "   power-down mode, toggle the tool palette (relayed to every client)"
# 7 records: the subscription's status, two status changes, three replies, one relay.
timeout 20 "$top/build/service/tools/skrib-debug-events" --format 1 --count 7 \
  --send 16 --send 27 --send 13 --send 30 --send 31 --send 14

echo "== the service's settings after the run ($XDG_CONFIG_HOME/vantor.com/skribstylusdriver.conf)"
cat "$XDG_CONFIG_HOME/vantor.com/skribstylusdriver.conf"
echo
echo "== the service's last traces"
tail -n 8 "$service_log"
