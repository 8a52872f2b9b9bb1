#!/usr/bin/env bash
# Takes the diagram demo's picture, docs/screenshots/diagram-demo.png: the editor over its sample
# drawing with the first component selected, on a virtual X server.
#   scripts/screenshot-diagram-demo.sh [build folder]   (built: target diagram_demo)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
shots="$src/docs/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$shots"
export VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a -s "-screen 0 1280x1024x24 -br" \
  "$build/stage/bin/diagram_demo" --screenshot "$shots/diagram-demo.png"
echo "wrote $shots/diagram-demo.png"
