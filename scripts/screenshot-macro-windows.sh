#!/usr/bin/env bash
# Takes the macro windows' pictures, docs/screenshots/macro-*.png, on a virtual X server:
# "Configure Circuit Macro" on its Overview and on its first parameter page, "Macro
# Helper" on the sample macro's main help text, "Pick Macros" and the browse dialog on a folder
# of sample macros, "VBA Script" after a run of a parameter component's script, and "Macro Port
# Layout" after the user dragged the mixer's bottom input to the top.
#   scripts/screenshot-macro-windows.sh [build folder]   (built: targets macro_windows, screengrab)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
for page in overview group helper pick browse script; do
  on_xvfb "$stage/bin/macro_windows" --screenshot "$page" "$shots/macro-$page.png"
  echo "wrote $shots/macro-$page.png"
done

on_xvfb 1024x768 bash -c '
  set -e
  stage=$1 shots=$2 work=$3
  "$stage/bin/macro_windows" --adjport >"$work/adjport.txt" & app=$!
  trap "kill $app 2>/dev/null" EXIT
  window=$(xdotool search --sync --onlyvisible --name "^Macro Port Layout$" | head -1)
  xdotool windowmove --sync "$window" 0 0
  xdotool windowfocus --sync "$window"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The symbol stands in the middle of the canvas (15 pixels in, 45 above the bottom); the
  # inputs "Left", "Right" and "Aux" are 24 pixels apart on its left side. Aux is pressed
  # and dragged above Left.
  x=$((WIDTH / 2 - 200)) y=$((15 + (HEIGHT - 60) / 2 - 19))
  xdotool mousemove "$x" "$y" mousedown 1
  for step in 12 24 36 48 60; do
    sleep 0.2
    xdotool mousemove "$x" $((y - step))
  done
  sleep 0.2
  xdotool mouseup 1
  xdotool mousemove $((WIDTH - 40)) $((HEIGHT - 80))
  sleep 0.5
  "$stage/tools/screengrab" "$shots/macro-adjport.png"
  # OK, in the bottom right corner.
  xdotool mousemove $((WIDTH - 60)) $((HEIGHT - 28)) click 1
  wait $app
  trap - EXIT
' shots "$stage" "$shots" "$work"
grep -qx "signal inputs: Aux Left Right" "$work/adjport.txt" || {
  echo "Macro Port Layout did not take the drag:" >&2
  cat "$work/adjport.txt" >&2
  exit 1
}
echo "wrote $shots/macro-adjport.png"
