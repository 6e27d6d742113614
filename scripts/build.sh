#!/usr/bin/env bash
# Configures (once) and builds one variant of the suite:
#   release  build/       the programs as users run them
#   asan     build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, assertions on
#   tsan     build-tsan/  ThreadSanitizer
#   fuzz     build-fuzz/  the libFuzzer targets (clang)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-release}
shift || true

# The sanitizer builds keep line tables only (-g1): the sanitizers' reports
# name every frame's file and line, and the builds take a sixth less time
# than with full debugging information (ThreadSanitizer's at -O1, a third
# less than at -O2).
case "$variant" in
  release) dir=build;      options=() ;;
  asan)    dir=build-asan; options=(-DSKRIB_SANITIZE_ADDRESS=ON -DSKRIB_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
                                    -DCMAKE_CXX_FLAGS_DEBUG=-g1) ;;
  tsan)    dir=build-tsan; options=(-DSKRIB_SANITIZE_THREAD=ON -DSKRIB_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
                                    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  fuzz)    dir=build-fuzz; options=(-DSKRIB_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [release|asan|tsan|fuzz] [--target TARGET...]" >&2; exit 2 ;;
esac

if [ ! -f "$top/$dir/build.ninja" ]; then
  cmake -S "$top" -B "$top/$dir" -G Ninja "${options[@]}"
fi
cmake --build "$top/$dir" "$@"
