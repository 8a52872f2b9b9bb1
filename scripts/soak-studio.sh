#!/usr/bin/env bash
# Drives the studio as a user would, through rounds of editing while its circuit runs on the
# built-in simulated rack, and records the studio's resident memory, descriptors and threads
# every few rounds. Each round clicks the canvas, moves a component with the arrow keys (the
# document's title must take its "*"), copies, pastes and deletes it, undoes and redoes, and
# presses "+", "+" and "-" on the data table; every fifth round saves (the "*" must go), every
# tenth generates code, adds and deletes a sheet and builds, loads and runs again.
#
#   scripts/soak-studio.sh [build folder] [rounds] [every]    (default build/gcc, 300, 10)
#
# Built: target TAvixEx. Runs on $DISPLAY, an X server of 1600x1000 or more with a window
# manager (for example Xvfb :5 -screen 0 1600x1000x24 and DISPLAY=:5 openbox). Writes
# soak/series.csv in the build folder (round, VmRSS kB, VmHWM kB, descriptors, threads, seconds)
# and a screenshot at each record, and ends with the counts of rounds whose edit or save the
# title did not show and of those that left a window in front of the studio.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/gcc}")
rounds=${2:-300}
every=${3:-10}
[[ -n ${DISPLAY:-} ]] || { echo "soak-studio.sh: no DISPLAY" >&2; exit 2; }
stage="$build/stage"
out="$build/soak"
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
studio=
trap '[[ -n $studio ]] && kill $studio 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: ASAN_OPTIONS=detect_leaks=0
export VLD_HKLM_FILE="$stage/etc/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data"

# A gain driven by a data table, fed by a constant, into a sink, on the single-processor device.
cp "$src/studio/circuit/tests/data/counter_unlabelled.ktx" "$work/soak.ktx"
"$stage/bin/TAvixEx" "$work/soak.ktx" >"$work/studio.log" 2>&1 &
studio=$!
win=$(xdotool search --sync --onlyvisible --name "^TAvixEx" | head -1)
sleep 4
# The window's top left corner on the screen (the pointer is put there once to learn it).
pointer() { xdotool getmouselocation | sed -E 's/^x:([0-9]+) y:([0-9]+).*/\1 \2/'; }
xdotool mousemove --window "$win" 0 0
read -r at_x at_y < <(pointer)

# Where things are, from the main window's top left corner.
title=(449 60) canvas=(575 434) const=(109 121) plus=(96 229) minus=(71 229)
build_load_run=(570 35) generate=(830 35)
# From the point the sheet menu was opened at.
add_sheet=(58 10) delete_sheet=(66 31)

# Moves in small steps to the point of the window, then clicks (button 1 unless given).
clickat() {
  local to_x=$((at_x + $1)) to_y=$((at_y + $2)) button=${3:-1} i n=5 from_x from_y
  read -r from_x from_y < <(pointer)
  for ((i = 1; i <= n; i++)); do
    xdotool mousemove $((from_x + (to_x - from_x) * i / n)) $((from_y + (to_y - from_y) * i / n))
    sleep 0.01
  done
  sleep 0.05
  xdotool click "$button"
  sleep 0.1
}
# Opens the sheet menu on the canvas and picks the item at the offset.
sheetmenu() {
  clickat "${canvas[@]}" 3
  sleep 0.3
  xdotool mousemove_relative -- "$1" "$2"
  sleep 0.1
  xdotool click 1
  sleep 0.5
}
key() {
  xdotool key "$@"
  sleep 0.1
}
# The document window's title bar, where "*" shows a change not saved.
titleshot() { import -window root -crop "240x18+$((at_x + title[0]))+$((at_y + title[1]))" "$1"; }
differs() { [[ $(compare -metric AE "$1" "$2" null: 2>&1) != 0 ]]; }
record() {
  local rss hwm threads fds
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$studio/status")
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$studio/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$studio/status")
  fds=$(find "/proc/$studio/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$1,$rss,$hwm,$fds,$threads,$SECONDS" >>"$out/series.csv"
  import -window root "$out/round-$1.png"
}

# Saved once in the current format (the studio asks to change the name), then built and run.
clickat "${canvas[@]}"
key ctrl+s
sleep 1
key Return
sleep 1
clickat "${build_load_run[@]}"
sleep 3
titleshot "$out/clean.png"
echo "round,rss_kB,hwm_kB,fds,threads,seconds" >"$out/series.csv"
record 0
unchanged=0 unsaved=0 blocked=0
for ((r = 1; r <= rounds; r++)); do
  kill -0 $studio 2>/dev/null || { echo "the studio ended at round $r" >&2; exit 1; }
  clickat "${canvas[@]}"
  clickat "${const[@]}"
  if ((r % 2)); then key Right Right; else key Left Left; fi
  titleshot "$work/title.png"
  differs "$work/title.png" "$out/clean.png" || unchanged=$((unchanged + 1))
  key ctrl+c
  key ctrl+v
  key Delete
  key ctrl+z
  key ctrl+y
  clickat "${plus[@]}"
  clickat "${plus[@]}"
  clickat "${minus[@]}"
  if ((r % 5 == 0)); then
    key ctrl+s
    sleep 0.5
    titleshot "$work/title.png"
    differs "$work/title.png" "$out/clean.png" && unsaved=$((unsaved + 1))
  fi
  if ((r % 10 == 0)); then
    # The generated source shows in a window of its own.
    clickat "${generate[@]}"
    sleep 1.5
    key Escape
    sheetmenu "${add_sheet[@]}"
    sheetmenu "${delete_sheet[@]}"
    key Return
    sleep 0.5
    clickat "${build_load_run[@]}"
    sleep 2.5
  fi
  # Nothing may be left open in front of the studio.
  if [[ $(xdotool getactivewindow getwindowname) != TAvixEx ]]; then
    blocked=$((blocked + 1))
    import -window root "$out/blocked-$r.png"
    key Escape
  fi
  if ((r % every == 0)); then
    record "$r"
    echo "round $r: $(tail -1 "$out/series.csv")"
  fi
done
echo "rounds whose edit the title did not show: $unchanged; whose save it did not show: $unsaved;" \
  "with a window left in front: $blocked"
