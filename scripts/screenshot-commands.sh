#!/usr/bin/env bash
# Takes the pictures of the diagram demo's command set on a virtual X server:
#   docs/screenshots/diagram-context-menu.png    the context menu over a selected component
#   docs/screenshots/diagram-property-sheet.png  the component property sheet over the editor
#   scripts/screenshot-commands.sh [build folder]   (built: target diagram_demo)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
for shot in menu:diagram-context-menu sheet:diagram-property-sheet; do
  on_xvfb \
    "$build/stage/bin/diagram_demo" "--screenshot-${shot%%:*}" "$shots/${shot#*:}.png"
  echo "wrote $shots/${shot#*:}.png"
done
