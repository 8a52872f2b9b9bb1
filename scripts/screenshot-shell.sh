#!/usr/bin/env bash
# Takes docs/screenshots/shell-*.png: the build output pane with rows in its task list, "Assign
# DSP" for an eight-processor device, find and replace in its channel-count mode and the
# studio's main window with its bars and the Build pane, on a virtual X server.
#   scripts/screenshot-shell.sh [build folder]   (built: target shell-shots; the release build)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
export VLD_STAGE="$stage"
on_xvfb 1280x1024 "$stage/tools/shell-shots" "$work/shots"
for f in "$work"/shots/*.png; do
  cp "$f" "$shots/shell-$(basename "$f")"
  echo "wrote $shots/shell-$(basename "$f")"
done
