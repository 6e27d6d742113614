#!/bin/sh
# Runs a test program with umockdev's emulated devices. The emulation is a
# preloaded library, which AddressSanitizer would otherwise refuse to follow;
# ThreadSanitizer is told to leave umockdev's own threads to umockdev
# (scripts/tsan.supp, which scripts/test.sh names already), and to look only
# at instrumented code: umockdev's worker thread makes GLib objects while
# the test makes its own, through locks ThreadSanitizer cannot see, and
# reporting what it then takes for races trips its own check.
here=$(cd "$(dirname "$0")" && pwd)
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
case "$TSAN_OPTIONS" in
  *suppressions=*) ;;
  *) TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/../../scripts/tsan.supp" ;;
esac
TSAN_OPTIONS="$TSAN_OPTIONS:ignore_noninstrumented_modules=1"
export ASAN_OPTIONS TSAN_OPTIONS
exec umockdev-wrapper "$@"
