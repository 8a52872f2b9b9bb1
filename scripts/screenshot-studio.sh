#!/usr/bin/env bash
# Takes the studio's start as a user sees it on a virtual X server, from an empty profile:
#   studio-splash.png        the splash over the main window while the studio starts
#   studio-main-window.png   the main window with its new document once the splash is gone
#   studio-file-menu.png     the File menu opened with the keyboard, with the recent files
#   scripts/screenshot-studio.sh [build folder]   (built: targets TAvixEx, screengrab; the release build)
set -euo pipefail
# The recent files live in a user's folder: /home is a scratch one for this script alone.
. "$(dirname "$0")/lib/private-home.sh" "$@"
. "$(dirname "$0")/lib/xvfb.sh" "$@"
# Without a session bus the studio runs without automation.
export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_DATA_HOME="$work/data"
# The circuits the File menu lists as recently opened.
circuits=/home/user/Circuits
mkdir -p "$circuits"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\VLD\\TAvixEx\\Recent File List]\n"File1"="%s"\n"File2"="%s"\n' \
  "$circuits/Tone Burst.khx" "$circuits/Spike Sorter.khx" > "$VLD_HKCU_FILE"
: > "$circuits/Tone Burst.khx"
: > "$circuits/Spike Sorter.khx"

on_xvfb 1280x1024 bash -c '
  set -e
  stage=$1 shots=$2
  "$stage/bin/TAvixEx" & studio=$!
  trap "kill $studio 2>/dev/null" EXIT
  # The splash stands for 1.5 s from the moment the main window shows.
  xdotool search --sync --onlyvisible --name "^TAvixEx" >/dev/null
  "$stage/tools/screengrab" "$shots/studio-splash.png"
  sleep 2.5
  "$stage/tools/screengrab" "$shots/studio-main-window.png"
  # As a user would: a click on the window, then Alt+F.
  window=$(xdotool search --onlyvisible --name "^TAvixEx" | head -1)
  xdotool mousemove --window "$window" 600 400 click 1
  xdotool windowfocus --sync "$window"
  xdotool key alt+f
  sleep 1
  "$stage/tools/screengrab" "$shots/studio-file-menu.png"
  xdotool key Escape
' shots "$stage" "$shots"
echo "wrote $shots/studio-splash.png $shots/studio-main-window.png $shots/studio-file-menu.png"
