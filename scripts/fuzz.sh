#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build the same way on every run of one commit: first each
# input of its seed corpus on its own, then a fixed number of new inputs from a fixed seed.
#   scripts/fuzz.sh [build folder] [runs per target] [seed]
# Longer searches are run by hand, for example with -max_total_time=600; what they find goes
# into fuzz/corpus/<target>/ once it is mended.
set -euo pipefail
build=$(realpath -m "${1:-build/fuzz}")  # the targets run from a scratch folder
runs=${2:-2000}
seed=${3:-1}
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for target in "$build"/stage/fuzz/*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name=$(basename "$target")
  exe=$(realpath "$target")
  work=$(mktemp -d)
  seeds=()
  [ -d "$src/fuzz/corpus/$name" ] && seeds=("$src/fuzz/corpus/$name"/*)
  env=(VLD_HKLM_FILE="$work/HKLM.reg" VLD_HKCU_FILE="$work/HKCU.reg")
  # Comparison operands are left out of the mutations: they hold addresses, which differ from
  # run to run; without address randomisation where setarch can turn it off. The corpus is
  # read once: rereading it on a timer would make the inputs depend on the machine's speed.
  common=(-rss_limit_mb=2048 -timeout=60 -print_final_stats=0 -use_cmp=0 -reload=0)
  fixed=()
  setarch "$(uname -m)" -R true 2>/dev/null && fixed=(setarch "$(uname -m)" -R)
  start=$SECONDS
  failed=0
  if [ ${#seeds[@]} -gt 0 ] &&
     ! (cd "$work" && env "${env[@]}" "${fixed[@]}" "$exe" "${common[@]}" "${seeds[@]}" >"$work/log" 2>&1); then
    failed=1
  fi
  # New inputs go to a folder of their own, so each run starts from the same corpus.
  mkdir "$work/new"
  corpus=("$work/new")
  [ -d "$src/fuzz/corpus/$name" ] && corpus+=("$src/fuzz/corpus/$name")
  if [ $failed -eq 0 ] &&
     ! (cd "$work" && env "${env[@]}" "${fixed[@]}" "$exe" "${common[@]}" -seed="$seed" -runs="$runs" \
          "${corpus[@]}" >"$work/log" 2>&1); then
    failed=1
  fi
  # The inputs the run kept, named by their hashes: equal on every run of one commit.
  kept=$(ls "$work/new" | sha1sum | cut -c1-12)
  echo "fuzz: $name: ${#seeds[@]} corpus inputs, $runs runs from seed $seed," \
       "$(ls "$work/new" | wc -l) inputs kept ($kept), $((SECONDS - start)) s"
  if [ $failed -ne 0 ]; then
    tail -n 60 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
