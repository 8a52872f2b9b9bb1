#!/usr/bin/env bash
# Takes the pictures of the map editor's hardware choice with two simulated trackers answering
# and of its settings dialog, docs/screenshots/kdmap-select-hardware.png
# and docs/screenshots/kdmap-settings.png, on a virtual X server. The trackers are kd2sim on
# loopback addresses; nothing leaves the machine.
#   scripts/screenshot-kdmap-trackers.sh [build folder]
#   (built: kd2sim, kdmap-trackershots, screengrab, KDTParser, VLDHunts, VLDToolBox; the release build)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
export XDG_CACHE_HOME="$work/cache" HOME="$work"
port=$((42000 + RANDOM % 8000))
"$stage/bin/kd2sim" --port "$port" --shares "$work/shares" \
  --tracker 127.0.0.2,KD2-Arena,MANUAL --tracker 127.0.0.3,KD2-Maze,AUTO >"$work/kd2sim.log" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.5
on_xvfb 1024x768 bash -c '
  set -e
  stage=$1 shots=$2 port=$3
  # The hardware choice: both trackers listed; the second chosen with the arrow key.
  "$stage/tools/kdmap-trackershots" select "$port" & shot=$!
  window=$(xdotool search --sync --onlyvisible --name "^Select KD2$" | head -1)
  xdotool windowmove --sync "$window" 0 0
  xdotool windowfocus --sync "$window"
  xdotool key Down
  sleep 1
  "$stage/tools/screengrab" "$shots/kdmap-select-hardware.png"
  xdotool key Escape
  wait $shot || true
  # The settings of a map with a demo set of targets, shown as track text; units "other"
  # chosen from the list with the keyboard, which shows the field for their name.
  "$stage/tools/kdmap-trackershots" settings "$port" & shot=$!
  window=$(xdotool search --sync --onlyvisible --name "^Settings$" | head -1)
  xdotool windowmove --sync "$window" 0 0
  xdotool windowfocus --sync "$window"
  sleep 0.5
  xdotool key Tab Tab End Tab ctrl+a
  xdotool type "yards"
  sleep 1
  "$stage/tools/screengrab" "$shots/kdmap-settings.png"
  xdotool key Escape
  wait $shot || true
' shots "$stage" "$shots" "$port"
echo "wrote $shots/kdmap-select-hardware.png and $shots/kdmap-settings.png"
