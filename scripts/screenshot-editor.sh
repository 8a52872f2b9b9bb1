#!/usr/bin/env bash
# Takes docs/screenshots/editor-*.png while the studio is worked as its user works it
# (studio/shell/tests/studio_e2e_test.cpp): the example of a constant on a value display gets a
# gain from "Select component to place", opened by "Basic Math", linked in with the link tool;
# the circuit is built, loaded and run on the built-in simulated rack, and the display shows
# what the device holds. The windows are drawn off screen and saved as they show.
#   scripts/screenshot-editor.sh [build folder]   (built: target vld_shell_app_tests, so a build
#                                                 with tests: build/dev unless given)
set -euo pipefail
. "$(dirname "$0")/lib/xvfb.sh" "$@"
# Without a session bus the studio runs without automation.
export DBUS_SESSION_BUS_ADDRESS=disabled: XDG_DATA_HOME="$work/data" VLD_STAGE="$stage"
export VLD_EDITOR_SHOTS="$shots" QT_QPA_PLATFORM=offscreen
"$stage/tests/vld_shell_app_tests" --gtest_filter='StudioEndToEnd.*' --gtest_brief=1
for f in select circuit running; do echo "wrote $shots/editor-$f.png"; done
