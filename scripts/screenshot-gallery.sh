#!/usr/bin/env bash
# Takes the diagram gallery's picture, docs/screenshots/diagram-gallery.png: the program runs on a
# virtual X server and saves its own window.
#   scripts/screenshot-gallery.sh [build folder]   (built: target diagram_gallery)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
on_xvfb \
  "$build/stage/bin/diagram_gallery" --screenshot "$shots/diagram-gallery.png"
echo "wrote $shots/diagram-gallery.png"
