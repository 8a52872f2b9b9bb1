#!/usr/bin/env bash
# Takes docs/screenshots/jbusmon.png: jBusMon on the built-in simulated racks, shown on a
# virtual X server and photographed from it.
#   scripts/screenshot-jbusmon.sh [build folder]   (built: targets jBusMon and screengrab)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
out="$src/docs/screenshots/jbusmon.png"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$out")"
export VLD_HKLM_FILE="$stage/etc/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=detect_leaks=0
unset VLD_SIM_FILE
xvfb-run -a -s "-screen 0 1024x768x24 -br" bash -c '
  "$1/bin/jBusMon" & program=$!
  sleep "${3:-4}"
  "$1/tools/screengrab" "$2"; status=$?
  kill $program; wait $program 2>/dev/null
  exit $status' grab "$stage" "$out"
echo "wrote $out"
