#!/usr/bin/env bash
# Takes docs/screenshots/dialog-*.png: every page of the component and default property sheets,
# the measurements sheet, the zoom dialog and the components dialog, on a virtual X server.
#   scripts/screenshot-dialogs.sh [build folder]   (built: target vld_diagram_dialogs_qt_tests)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
out="$src/docs/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export VLD_STAGE="$stage" VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg"
export QT_QPA_PLATFORM=xcb VLD_DIALOG_SHOTS="$work/shots" ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1280x1024x24 -br" "$stage/tests/vld_diagram_dialogs_qt_tests" \
  --gtest_filter='QtDialogs.Screenshots' --gtest_brief=1
for f in "$work"/shots/*.png; do
  cp "$f" "$out/dialog-$(basename "$f")"
  echo "wrote $out/dialog-$(basename "$f")"
done
