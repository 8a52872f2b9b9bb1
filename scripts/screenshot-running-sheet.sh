#!/usr/bin/env bash
# Takes docs/screenshots/running-sheet.png: a circuit document compiled, loaded and running on
# the built-in simulated rack, its value display and plot refreshed from the device and drawn
# through the Qt drawing context on a virtual X server.
#   scripts/screenshot-running-sheet.sh [build folder]   (built: target vld_circuit_running_qt_tests)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
out="$shots/running-sheet.png"
export VLD_STAGE="$stage" VLD_RUNNING_PNG="$out"
on_xvfb 1024x768 "$stage/tests/vld_circuit_running_qt_tests" --gtest_brief=1
echo "wrote $out"
