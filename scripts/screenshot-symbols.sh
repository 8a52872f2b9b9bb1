#!/usr/bin/env bash
# Takes docs/screenshots/symbols.png: component symbols built from the staged component folder
# (a run-time plot among them) drawn through the Qt drawing context on a virtual X server.
#   scripts/screenshot-symbols.sh [build folder]   (built: target vld_circuit_qt_tests)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
out="$src/docs/screenshots/symbols.png"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$out")"
export VLD_STAGE="$stage" VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg"
export QT_QPA_PLATFORM=xcb VLD_SYMBOLS_PNG="$out" ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1024x768x24 -br" "$stage/tests/vld_circuit_qt_tests" --gtest_brief=1
echo "wrote $out"
