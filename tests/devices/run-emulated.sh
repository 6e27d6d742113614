#!/bin/sh
# Runs a test program with umockdev's emulated devices. The emulation is a
# preloaded library, which AddressSanitizer would otherwise refuse to follow.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
