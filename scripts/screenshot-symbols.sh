#!/usr/bin/env bash
# Takes docs/screenshots/symbols.png: component symbols built from the staged component folder
# (a run-time plot among them) drawn through the Qt drawing context on a virtual X server.
#   scripts/screenshot-symbols.sh [build folder]   (built: target vld_circuit_qt_tests)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
out="$shots/symbols.png"
export VLD_STAGE="$stage" VLD_SYMBOLS_PNG="$out"
on_xvfb 1024x768 "$stage/tests/vld_circuit_qt_tests" --gtest_brief=1
echo "wrote $out"
