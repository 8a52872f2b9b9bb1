#!/usr/bin/env bash
# Works the studio on a virtual X server as its user does, and takes docs/screenshots/editor-*.png:
# the example of a constant on a value display is opened, its link clicked and deleted, "Basic
# Math" opens "Select component to place" on the gain with its preview (editor-select.png), the
# gain is placed with a click and linked in with the link tool (Space) (editor-circuit.png), and
# "Build, Load and Run" builds the circuit into the Build pane and runs it on the built-in
# simulated rack (editor-running.png).
#   scripts/screenshot-editor.sh [build folder]   (built: targets TAvixEx, screengrab, vld_example_circuits;
#                                                 the release build)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
# Without a session bus the studio runs without automation; the device libraries load as the
# staged tree's settings say.
export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_DATA_HOME="$work/data"
cp "$stage/etc/HKLM.reg" "$VLD_HKLM_FILE"
cp "$stage/examples/ConstDisplay.ktx" "$work/ConstDisplay.ktx"

on_xvfb 1280x1024 bash -c '
  set -e
  stage=$1 shots=$2 circuit=$3
  "$stage/bin/TAvixEx" "$circuit" & studio=$!
  trap "kill $studio 2>/dev/null" EXIT
  xdotool search --sync --onlyvisible --name "^TAvixEx" >/dev/null
  # The splash stands for 1.5 s from the moment the main window shows.
  sleep 2.5
  window=$(xdotool search --onlyvisible --name "^TAvixEx" | head -1)
  xdotool windowfocus --sync "$window"
  # The window sits at the top left: the constant'"'"'s output port is at (181, 170), the
  # display'"'"'s input at (439, 170); the link between them is clicked and deleted.
  xdotool mousemove 310 170 click 1
  sleep 0.5
  xdotool key Delete
  sleep 0.5
  # "Basic Math" on the palette bar at the left.
  xdotool mousemove 17 254 click 1
  xdotool search --sync --onlyvisible --name "^Select component to place" >/dev/null
  sleep 1
  "$stage/tools/screengrab" "$shots/editor-select.png"
  xdotool key Return
  sleep 0.5
  # The gain goes where the link was, its ports on the same row: input (249, 170), output (351, 170).
  xdotool mousemove 300 180 click 1
  sleep 0.5
  link() {
    xdotool key space
    sleep 0.3
    xdotool mousemove "$1" 170 click 1
    sleep 0.3
    xdotool mousemove "$2" 170
    sleep 0.3
    xdotool click 1
    sleep 0.5
  }
  link 181 249
  link 351 439
  xdotool mousemove 700 420 click 1
  sleep 0.5
  "$stage/tools/screengrab" "$shots/editor-circuit.png"
  # Implement, then "Build, Load and Run" in it.
  xdotool key alt+i
  sleep 0.5
  xdotool mousemove 209 141 click 1
  sleep 4
  "$stage/tools/screengrab" "$shots/editor-running.png"
' shots "$stage" "$shots" "$work/ConstDisplay.ktx"
for f in select circuit running; do echo "wrote $shots/editor-$f.png"; done
