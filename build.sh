#!/usr/bin/env bash
# One entry point for building and testing on a fresh Debian 12 machine.
#   ./build.sh main   install what is missing, build, stage and run the main job
#   ./build.sh test   install what is missing, build with sanitizers, run every test,
#                     then build the fuzz targets and run each on its corpus and a fixed number of inputs
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
fuzz_runs=${VLD_FUZZ_RUNS:-2000}   # per target, from a fixed seed

setup() { ./scripts/setup.sh; }

case "${1:-}" in
  main)
    setup
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs"
    ./scripts/main-job.sh build/release
    ;;
  test)
    setup
    cmake --preset dev >/dev/null
    cmake --build --preset dev -j "$jobs"
    dbus-run-session -- ctest --preset dev -j "$jobs"
    if command -v clang++ >/dev/null; then
      cmake --preset fuzz >/dev/null
      cmake --build --preset fuzz -j "$jobs"
      ./scripts/fuzz.sh build/fuzz "$fuzz_runs"
    fi
    ;;
  *)
    echo "usage: $0 main|test" >&2
    exit 2
    ;;
esac
