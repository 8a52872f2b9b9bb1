#!/usr/bin/env bash
# One entry point for building and testing on a fresh Debian 12 machine.
#   ./build.sh main   install what is missing, build, stage and run the main job
#   ./build.sh test   install what is missing, build with sanitizers (the tests and the fuzz
#                     targets), compile every program the main job builds (the benchmarks
#                     too, never run here) and the tests with GCC, run the README's recipes in
#                     that build installed into a scratch prefix, run every test in both
#                     builds, then run each fuzz target on its corpus and a fixed number of
#                     inputs
# Each run ends with one line per phase and the time it took.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
# So that two runs' processor seconds can be compared: the processor they were spent on.
cpu_model=$(awk -F': ' '$1 ~ /^model name/ { print $2; exit }' /proc/cpuinfo)
: "${cpu_model:=$(uname -m)}"
fuzz_runs=${VLD_FUZZ_RUNS:-2000}   # per target, from a fixed seed

# The compiler cache is set up by CMakeLists.txt, so that every build of the tree, through this
# script or not, hits what any clone of it left.

phases=()
started=$SECONDS
# The compiler cache's counts of this run alone: its own statistics log, not the cache folder's
# totals, which other builds sharing the folder move at the same time.
mkdir -p build
export CCACHE_STATSLOG="$PWD/build/ccache-stats.log"
rm -f "$CCACHE_STATSLOG"
cache_counts() {  # hits and misses of this run's compilations so far
  [ -f "$CCACHE_STATSLOG" ] || { echo "0 0"; return; }
  awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h++ }
       $1 == "cache_miss" { m++ } END { print h + 0, m + 0 }' "$CCACHE_STATSLOG"
}
ticks=$(getconf CLK_TCK)
child_cpu() {  # processor seconds the finished commands of this script have used so far
  awk -v hz="$ticks" '{ printf "%d", ($16 + $17) / hz }' "/proc/$$/stat"
}
# phase <name> <command ...>: runs the command and keeps a line with its time for the summary:
# the wall time, and the processor time, which a busy machine inflates less. The command may
# add to its line through `note`.
phase() {
  local name=$1 start=$SECONDS status=0 before after cpu note=""
  shift
  before=$(cache_counts)
  cpu=$(child_cpu)
  "$@" || status=$?
  cpu=$(($(child_cpu) - cpu))
  after=$(cache_counts)
  read -r h0 m0 <<<"$before"
  read -r h1 m1 <<<"$after"
  [ $((h1 + m1 - h0 - m0)) -gt 0 ] && note+=", compiler cache $((h1 - h0)) hits $((m1 - m0)) misses"
  [ $status -eq 0 ] || note+=", failed with exit $status"
  phases+=("$(printf 'phase %-11s %5d s  (cpu %5d s%s)' "$name:" $((SECONDS - start)) "$cpu" "$note")")
  return $status
}
# A build of the tree takes about 8 GB; a run that fails on a full disk says so at its end.
free_disk() { df -Pk . | awk 'NR == 2 { printf "%.1f GB", $4 / 1048576 }'; }
summary() {
  local line
  echo
  for line in "${phases[@]}"; do echo "$line"; done
  printf 'phase %-11s %5d s  (cpu %5d s, %d cores, %s, load %s, %s free on disk at the end)\n' \
    "total:" $((SECONDS - started)) "$(child_cpu)" "$jobs" "$cpu_model" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$(free_disk)"
}

setup() { ./scripts/setup.sh; }
build() {  # build <preset>
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
# unit_tests <preset>: every test program of that build, then what their cases did: a program
# passes when its cases skip, so the phase counts them and fails when one skipped.
unit_tests() {
  local status=0 cases
  rm -rf "build/$1/test-results"
  dbus-run-session -- ctest --preset "$1" -j "$jobs" || status=$?
  cases=$(./scripts/test-cases.py "build/$1") || status=1
  note+=$cases
  return $status
}
fuzz_runs() { ./scripts/fuzz.sh build/dev "$fuzz_runs"; }
# The README's recipes as written, in the GCC build installed into a scratch prefix (the tests
# run them in the staged tree).
recipes() { ./scripts/readme-recipes.sh --install build/gcc; }

case "${1:-}" in
  main)
    setup
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
    ./scripts/main-job.sh build/release
    ;;
  test)
    trap summary EXIT
    phase set-up setup
    # One build serves the tests and the fuzz targets: the same objects, sanitized and
    # instrumented for the fuzzer alike.
    phase dev-build build dev
    # Every program the first command builds, the benchmarks too, as it builds them: GCC,
    # release link flags, no warnings; and the tests.
    phase gcc-build build gcc
    phase recipes recipes
    phase tests unit_tests dev
    # The tests again in the code users run: GCC's optimisation, and the C library's allocator,
    # which hands freed memory out again at once where the sanitizers hold it back.
    phase gcc-tests unit_tests gcc
    phase fuzz-runs fuzz_runs
    ;;
  *)
    echo "usage: $0 main|test" >&2
    exit 2
    ;;
esac
