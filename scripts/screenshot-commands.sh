#!/usr/bin/env bash
# Takes the pictures of the diagram demo's command set on a virtual X server:
#   docs/screenshots/diagram-context-menu.png    the context menu over a selected component
#   docs/screenshots/diagram-property-sheet.png  the component property sheet over the editor
#   scripts/screenshot-commands.sh [build folder]   (built: target diagram_demo)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
shots="$src/docs/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$shots"
export VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=detect_leaks=0
for shot in menu:diagram-context-menu sheet:diagram-property-sheet; do
  xvfb-run -a -s "-screen 0 1280x1024x24 -br" \
    "$build/stage/bin/diagram_demo" "--screenshot-${shot%%:*}" "$shots/${shot#*:}.png"
  echo "wrote $shots/${shot#*:}.png"
done
