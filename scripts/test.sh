#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh) and runs the whole test suite in parallel.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
# A build directory made by this script is lean: no benchmarks, no debug information and no
# header check, which halves the build time on a small machine. An existing build directory is
# used as it is.
if [ ! -f "$build/build.ninja" ]; then
    export KW_CMAKE_ARGS="-DKW_BUILD_BENCH=OFF -DKW_DEBUG_INFO=OFF -DKW_HEADER_CHECK=OFF ${KW_CMAKE_ARGS:-}"
fi
bash "$root/scripts/setup.sh"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900
