#!/usr/bin/env bash
# Takes the macro windows' pictures, docs/screenshots/macro-*.png, on a virtual X server:
# "Configure Circuit Macro" on its Overview and on its first parameter page, and "Macro
# Helper" on the sample macro's main help text.
#   scripts/screenshot-macro-windows.sh [build folder]   (built: target macro_windows)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
for page in overview group helper; do
  on_xvfb "$stage/bin/macro_windows" --screenshot "$page" "$shots/macro-$page.png"
  echo "wrote $shots/macro-$page.png"
done
