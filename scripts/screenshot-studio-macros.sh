#!/usr/bin/env bash
# Places macros in the studio as its user does, on a virtual X server, and takes
#   studio-macro-browse.png   "Circuit Macros" (the Components bar's last button): the macro browse
#                             dialog on the macro folder, its "VLD" shortcut at the side, a macro
#                             clicked with its picture and description
#   studio-macro-pick.png     the macro package "Gains" on the package bar: "Pick Macros" with one
#                             of its macro designs clicked
#   studio-macros-placed.png  the sheet once both are inserted and placed with a click
# The installation root is a scratch one holding the sample macros (tools/macro-files).
#   scripts/screenshot-studio-macros.sh [build folder]   (built: targets TAvixEx, screengrab,
#                                                        macro-files; the release build)
set -euo pipefail
# The dialog shows the macro folder's path: /home is a scratch one for this script alone.
. "$(dirname "$0")/lib/private-home.sh" "$@"
. "$(dirname "$0")/lib/xvfb.sh" "$@"
# Without a session bus the studio runs without automation; the device libraries load as the
# staged tree's settings say, the macros come from the scratch root.
export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_DATA_HOME="$work/data"
root=/home/user/VLD
cp "$stage/etc/HKLM.reg" "$VLD_HKLM_FILE"
printf '\n[HKEY_LOCAL_MACHINE\\Software\\VLD\\Wyvane]\n"BASEWYPATH"="%s"\n' "$root" >> "$VLD_HKLM_FILE"
"$stage/tools/macro-files" "$root/TAvixEx/Macros"
"$stage/tools/macro-files" --package "$root/VLDPM/Gains"

on_xvfb 1280x1024 bash -c '
  set -e
  stage=$1 shots=$2
  "$stage/bin/TAvixEx" & studio=$!
  trap "kill $studio 2>/dev/null" EXIT
  wait_for() { timeout 20 xdotool search --sync --onlyvisible --name "$1" >/dev/null; }
  wait_for "^TAvixEx"
  # The splash stands for 1.5 s from the moment the main window shows.
  sleep 2.5
  window=$(xdotool search --onlyvisible --name "^TAvixEx" | head -1)
  # The whole screen, as a user maximises it: the Components bar shows all its buttons.
  xdotool windowmove "$window" 0 0 windowsize "$window" 1280 1024
  xdotool windowfocus --sync "$window"
  sleep 1
  # "Circuit Macros" at the foot of the Components bar; "Stereo Gain.khm" clicked in the list.
  xdotool mousemove 29 738 click 1
  wait_for "^Insert TAvix Macro Symbol"
  sleep 1
  xdotool mousemove 520 354 click 1
  sleep 1
  "$stage/tools/screengrab" "$shots/studio-macro-browse.png"
  # Insert, then a click on the sheet places it.
  xdotool mousemove 747 624 click 1
  sleep 0.8
  xdotool mousemove 300 250 click 1
  sleep 0.5
  # The package "Gains" below the Components bar; "Single Gain" clicked, inserted and placed.
  xdotool mousemove 28 783 click 1
  wait_for "^Gains$"
  sleep 1
  xdotool mousemove 456 346 click 1
  sleep 1
  "$stage/tools/screengrab" "$shots/studio-macro-pick.png"
  xdotool mousemove 748 619 click 1
  sleep 0.8
  xdotool mousemove 300 450 click 1
  sleep 0.5
  xdotool mousemove 700 650 click 1
  sleep 0.5
  "$stage/tools/screengrab" "$shots/studio-macros-placed.png"
' shots "$stage" "$shots"
for f in macro-browse macro-pick macros-placed; do echo "wrote $shots/studio-$f.png"; done
