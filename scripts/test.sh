#!/usr/bin/env bash
# Runs every test of the suite, from a fresh machine: installs what is
# missing, builds, and runs the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones again under ThreadSanitizer,
# and each fuzz target briefly from its seed corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:verify_asan_link_order=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# The tests write the service's traces; keep them out of the way unless asked.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"*.debug=false"}

jobs=$(nproc)
status=0

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
"$top/scripts/build.sh" asan
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 300) || status=1

echo "== ThreadSanitizer (threaded parts)"
"$top/scripts/build.sh" tsan
(cd "$top/build-tsan" && ctest --output-on-failure -j"$jobs" --timeout 300 -L threads) || status=1

echo "== Fuzz targets"
"$top/scripts/build.sh" fuzz
(cd "$top/build-fuzz" && ctest --output-on-failure -j1 --timeout 300 -L fuzz) || status=1

exit $status
