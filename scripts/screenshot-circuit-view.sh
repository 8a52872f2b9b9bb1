#!/usr/bin/env bash
# Takes docs/screenshots/circuit-view.png on a virtual X server: the studio with a circuit of
# three sheets, each on its own processors of an eight-processor device, after the user clicked
# the last sheet's tab.
#   scripts/screenshot-circuit-view.sh [build folder]   (built: targets TAvixEx, sheets-doc,
#                                                        screengrab; the release build)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
# Without a session bus the studio runs without automation.
export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_DATA_HOME="$work/data" VLD_STAGE="$stage"
circuit="$work/Three Sheets.ktx"
"$stage/tools/sheets-doc" "$circuit"

on_xvfb 1280x1024 bash -c '
  set -e
  stage=$1 shots=$2 circuit=$3
  "$stage/bin/TAvixEx" "$circuit" & studio=$!
  trap "kill $studio 2>/dev/null" EXIT
  window=$(xdotool search --sync --onlyvisible --name "^TAvixEx" | head -1)
  # The splash stands for 1.5 s from the moment the main window shows.
  sleep 3
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The sheet tabs run along the bottom of the circuit, above the Build pane: a click on the
  # third one shows its sheet.
  xdotool mousemove --window "$window" 365 561 click 1
  sleep 1
  "$stage/tools/screengrab" "$shots/circuit-view.png"
' shots "$stage" "$shots" "$circuit"
echo "wrote $shots/circuit-view.png"
