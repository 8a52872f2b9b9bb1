#!/usr/bin/env bash
# Takes docs/screenshots/studio-{hardware-setup,parameters,data-table}.png: "Set Hardware
# Parameters" for a device with configuration registers, "Edit Component Parameters" with an
# expression in a row and "Data Table" with filter coefficients, on a virtual X server.
#   scripts/screenshot-editdlgs.sh [build folder]   (built: target editdlg-shots; the release build)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
export VLD_STAGE="$stage"
on_xvfb 1280x1024 "$stage/tools/editdlg-shots" "$work/shots"
for f in "$work"/shots/*.png; do
  cp "$f" "$shots/studio-$(basename "$f")"
  echo "wrote $shots/studio-$(basename "$f")"
done
