# The common start of the screenshot scripts, sourced as
#   . "$(dirname "$0")/lib/xvfb.sh" "$@"
# It sets src and build (the first argument, else build/dev), stage, shots (docs/screenshots,
# made if missing) and work, a scratch folder removed on exit that holds the settings files the
# programs write. on_xvfb [WxH] <program> [arguments...] runs a program on a virtual X server
# (1280x1024 unless given).
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
shots="$src/docs/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$shots"
export VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" QT_QPA_PLATFORM=xcb
export ASAN_OPTIONS=detect_leaks=0

on_xvfb() {
  local screen=1280x1024
  if [[ $1 =~ ^[0-9]+x[0-9]+$ ]]; then
    screen=$1
    shift
  fi
  xvfb-run -a -s "-screen 0 ${screen}x24 -br" "$@"
}
