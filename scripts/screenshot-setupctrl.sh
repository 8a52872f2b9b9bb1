#!/usr/bin/env bash
# Takes the setup controls' pictures, docs/screenshots/setupctrl-*.png: each control is created
# by identifier on a virtual X server, used, and saves its own window.
#   scripts/screenshot-setupctrl.sh [build folder]   (built: target setupctrl-shots)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
# The controls bind the device control library from the staged tree's library folder.
cp "$stage/etc/HKLM.reg" "$VLD_HKLM_FILE"
SHOTS_WORK="$work" on_xvfb "$stage/tools/setupctrl-shots" "$shots"
echo "wrote $shots/setupctrl-*.png"
