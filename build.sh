#!/usr/bin/env bash
# One entry point for building and testing on a fresh Debian 12 machine.
#   ./build.sh main   install what is missing, build, stage and run the main job
#   ./build.sh test   install what is missing, build with sanitizers, run every test,
#                     then build the fuzz targets and run each for a bounded time
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
fuzz_seconds=${VLD_FUZZ_SECONDS:-10}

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
      ./scripts/fuzz.sh build/fuzz "$fuzz_seconds"
    fi
    ;;
  *)
    echo "usage: $0 main|test" >&2
    exit 2
    ;;
esac
