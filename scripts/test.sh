#!/usr/bin/env bash
# Runs every test of the suite, from a fresh machine: installs what is
# missing, builds, and runs the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then all of them again under ThreadSanitizer,
# and each fuzz target briefly from its seed corpus; last, the Debian
# packages in a clean Debian 12 system (tests/packaging/run.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:verify_asan_link_order=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp}
# The tests write the service's traces; keep them out of the way unless asked.
export QT_LOGGING_RULES=${QT_LOGGING_RULES:-"*.debug=false"}

jobs=$(nproc)
# Most tests wait (on a receiver's time-out, a process, a display) more than
# they compute: with twice as many at once as there are cores, the cores
# were idle 70 % of the time; four times as many halves the stage and keeps
# them busy. Tests that must not overlap say so to CTest (resource locks).
test_jobs=$((4 * jobs))
status=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# Each stage's CTest summary goes to the log as well, for the total at the end.
# The tests run in a network namespace of their own: they listen on and
# connect to 127.0.0.1:7802, where the user's own service may be running.
run_ctest() {
  (cd "$1" && shift && "$top/scripts/in-private-network.sh" ctest "$@") 2>&1 | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

# How long each stage took, said at the end.
timings=""
stage_started=$SECONDS
stage() {
  [ -z "${stage_name:-}" ] || timings+="$stage_name $((SECONDS - stage_started)) s; "
  stage_name=$1 stage_started=$SECONDS
  [ -z "$1" ] || echo "== $2"
}

# The tests wait more than they compute: while one stage's tests run, the
# next stage is built beside them, at a lower priority than the tests.
# Its output goes to a log, shown when the build fails.
build_beside() {
  local variant=$1 && shift
  mkdir -p "$top/build-$variant"
  (nice -n 10 "$top/scripts/build.sh" "$variant" "$@" >"$top/build-$variant/build.log" 2>&1) &
  beside=$!
}
built_beside() {
  if ! wait "$beside"; then
    echo "the $1 build failed; the end of its log ($top/build-$1/build.log):"
    tail -n 40 "$top/build-$1/build.log"
    return 1
  fi
}

stage asan "AddressSanitizer + UndefinedBehaviorSanitizer"
"$top/scripts/build.sh" asan
build_beside tsan
run_ctest "$top/build-asan" --output-on-failure -j"$test_jobs" --timeout 300 || status=1

stage tsan "ThreadSanitizer"
build_ok=0
built_beside tsan || build_ok=1
build_beside fuzz --target skrib-fuzz-targets
if [ "$build_ok" -eq 0 ]; then
  tsan_log="$top/build-tsan/tsan-tests.log"
  if ! run_ctest "$top/build-tsan" --output-on-failure -j"$test_jobs" --timeout 300 -O "$tsan_log"; then
    # ThreadSanitizer itself sometimes fails its own check ("CHECK failed:
    # sanitizer_mutex.h") while a desktop program's Qt threads run beside its
    # forks (the process checks); the test never got to its end. Only when
    # that is all that went wrong (no race reported, no test's expectation
    # failed) the failed tests run once more, and say so.
    if grep -q "ThreadSanitizer: CHECK failed" "$tsan_log" &&
       ! grep -q "WARNING: ThreadSanitizer:\|: Failure$" "$tsan_log"; then
      echo "== ThreadSanitizer failed its own check; once more, the tests it stopped:"
      run_ctest "$top/build-tsan" --output-on-failure --timeout 300 --rerun-failed || status=1
    else
      status=1
    fi
  fi
else
  status=1
fi

stage fuzz "Fuzz targets"
if built_beside fuzz; then
  run_ctest "$top/build-fuzz" --output-on-failure -j"$jobs" --timeout 300 -L fuzz || status=1
else
  status=1
fi

# One line for all three stages, then the tests that failed, by name, since
# a long log is often read only from its end.
awk '/tests passed, .* tests failed out of/ { failed += $4; total += $NF }
     END { printf "total: %d passed, %d failed\n", total - failed, failed }' "$summary"
awk '/^The following tests FAILED:/ { listing = 1; next }
     listing && /^[[:space:]]+[0-9]+ - / { print "failed:" $0; next }
     { listing = 0 }' "$summary"

# The Debian packages, installed in a clean Debian 12 system (build-packaging/).
# Skipped, saying why, without root or a reachable package server, or with
# SKRIB_PACKAGING_TEST=skip.
stage packaging "Debian packages in a clean Debian 12 system"
packaging=0
"$top/tests/packaging/run.sh" || packaging=$?
case $packaging in
  0) echo "packaging: passed" ;;
  77) echo "packaging: skipped" ;;
  *) echo "packaging: FAILED"; status=1 ;;
esac
stage ""
echo "stage times: ${timings%; }"
exit $status
