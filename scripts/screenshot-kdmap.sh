#!/usr/bin/env bash
# Takes the map editor's picture, docs/screenshots/kdmap.png, on a virtual X server: a map with
# eight regions, two void regions and demo targets over a generated camera picture, opened as
# a user opens it, with the pointer over the map so the position pane shows where it is.
#   scripts/screenshot-kdmap.sh [build folder]   (built: KDMap, kdmap-makemap, screengrab; the release build)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
export XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" HOME="$work"
QT_QPA_PLATFORM=offscreen "$stage/tools/kdmap-makemap" "$work/arena.kdm" >/dev/null
on_xvfb 1280x1024 bash -c '
  set -e
  stage=$1 shots=$2 map=$3
  "$stage/bin/KDMap" "$map" & editor=$!
  trap "kill $editor 2>/dev/null" EXIT
  window=$(xdotool search --sync --onlyvisible --name "^KDMap" | head -1)
  xdotool windowsize --sync "$window" 1000 760
  xdotool windowmove --sync "$window" 0 0
  sleep 1
  # The pointer over the animal: the position pane reads its camera pixels.
  xdotool mousemove --window "$window" 380 330
  sleep 0.5
  xdotool mousemove --window "$window" 382 331
  sleep 1
  "$stage/tools/screengrab" "$shots/kdmap.png"
' shots "$stage" "$shots" "$work/arena.kdm"
echo "wrote $shots/kdmap.png"
