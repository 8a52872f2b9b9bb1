#!/usr/bin/env bash
# Takes the macro windows' pictures, docs/screenshots/macro-*.png, on a virtual X server:
# "Configure Circuit Macro" on its Overview and on its first parameter page, "Macro
# Helper" on the sample macro's main help text, "Pick Macros" and the browse dialog on a folder
# of sample macros, and "VBA Script" after a run of a parameter component's script.
#   scripts/screenshot-macro-windows.sh [build folder]   (built: target macro_windows)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
for page in overview group helper pick browse script; do
  on_xvfb "$stage/bin/macro_windows" --screenshot "$page" "$shots/macro-$page.png"
  echo "wrote $shots/macro-$page.png"
done
