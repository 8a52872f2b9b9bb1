#!/usr/bin/env bash
# Takes the bus monitor's pictures under docs/screenshots/, each shown on a virtual X server and
# photographed from it:
#   jbusmon.png                          the main dialog on the built-in simulated racks
#   jbusmon-programmer.png               the device programmer opened free
#   jbusmon-programmer-preselected.png   the device programmer programming one device
#   jbusmon-network.png                  the network check, answered by a responder on 127.0.0.1
#   scripts/screenshot-jbusmon.sh [build folder]   (built: targets jBusMon, jbusmon-shots, screengrab)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
shots="$src/docs/screenshots"
work=$(mktemp -d)
# The programmer's firmware folder lies under the installation root: one of a short, fixed name,
# so its path reads whole in the picture and the picture stays the same from run to run.
root=/tmp/VLD
trap 'rm -rf "$work"; rm -f "$root/TAvixEx/KTProg/KY2Pod.dxe"' EXIT
mkdir -p "$shots"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane\\VLD Drivers]\n"BasePath"="%s"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veldane]\n"InstallRoot"="%s"\n' \
  "$stage" "$root" > "$work/HKLM.reg"
export VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=detect_leaks=0
unset VLD_SIM_FILE

# shoot <output> <seconds> <program> [arguments...]
shoot() {
  local out=$1 wait=$2
  shift 2
  xvfb-run -a -s "-screen 0 1024x768x24 -br" bash -c '
    out=$1 wait=$2 grab=$3
    shift 3
    "$@" & program=$!
    sleep "$wait"
    "$grab" "$out"; status=$?
    kill $program; wait $program 2>/dev/null
    exit $status' shoot "$out" "$wait" "$stage/tools/screengrab" "$@"
  echo "wrote $out"
}

shoot "$shots/jbusmon.png" 4 "$stage/bin/jBusMon"
shoot "$shots/jbusmon-programmer.png" 4 "$stage/tools/jbusmon-shots" programmer-free
shoot "$shots/jbusmon-programmer-preselected.png" 5 "$stage/tools/jbusmon-shots" programmer-preselected
shoot "$shots/jbusmon-network.png" 5 "$stage/tools/jbusmon-shots" network
