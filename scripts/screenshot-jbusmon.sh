#!/usr/bin/env bash
# Takes the bus monitor's pictures under docs/screenshots/, each shown on a virtual X server and
# photographed from it:
#   jbusmon.png                          the main dialog on the built-in simulated racks
#   jbusmon-programmer.png               the device programmer opened free
#   jbusmon-programmer-preselected.png   the device programmer programming one device
#   jbusmon-network.png                  the network check, answered by a responder on 127.0.0.1
#   scripts/screenshot-jbusmon.sh [build folder]   (built: targets jBusMon, jbusmon-shots, screengrab)
set -euo pipefail
# The programmer shows its firmware folder under the installation root: the pictures show the
# installed layout, /opt/vld, put in place for this script alone (a private mount namespace with
# a scratch /opt), so no path of the machine that takes them shows.
if [[ -z ${VLD_SHOTS_PRIVATE:-} ]]; then
  exec unshare --mount --propagation private env VLD_SHOTS_PRIVATE=1 "$0" "$@"
fi
mount -t tmpfs vld-shots /opt
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
shots="$src/docs/screenshots"
work=$(mktemp -d)
root=/opt/vld
trap 'rm -rf "$work"' EXIT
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
