#!/usr/bin/env bash
# Takes docs/screenshots/dialog-*.png: every page of the component and default property sheets,
# the measurements sheet, the zoom dialog and the components dialog, on a virtual X server.
#   scripts/screenshot-dialogs.sh [build folder]   (built: target vld_diagram_dialogs_qt_tests)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
export VLD_STAGE="$stage" VLD_DIALOG_SHOTS="$work/shots"
on_xvfb "$stage/tests/vld_diagram_dialogs_qt_tests" \
  --gtest_filter='QtDialogs.Screenshots' --gtest_brief=1
for f in "$work"/shots/*.png; do
  cp "$f" "$shots/dialog-$(basename "$f")"
  echo "wrote $shots/dialog-$(basename "$f")"
done
