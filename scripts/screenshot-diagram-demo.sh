#!/usr/bin/env bash
# Takes the diagram demo's picture, docs/screenshots/diagram-demo.png: the editor over its sample
# drawing with the first component selected, on a virtual X server.
#   scripts/screenshot-diagram-demo.sh [build folder]   (built: target diagram_demo)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
on_xvfb \
  "$build/stage/bin/diagram_demo" --screenshot "$shots/diagram-demo.png"
echo "wrote $shots/diagram-demo.png"
