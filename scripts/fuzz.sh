#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each from its seed corpus.
set -euo pipefail
build=$(cd "${1:-build/fuzz}" && pwd)
seconds=${2:-10}
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for target in "$build"/stage/fuzz/*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  corpus=("$work")
  [ -d "$src/fuzz/corpus/$name" ] && corpus+=("$src/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work" && VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg" \
        "$(realpath "$target")" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
        "${corpus[@]}" >"$work/log" 2>&1); then
    tail -n 60 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
