#!/usr/bin/env bash
# Runs the main job from the staged installation tree of a build folder.
set -euo pipefail
build=${1:-build/release}
stage="$build/stage"
export VLD_HKLM_FILE="$stage/etc/HKLM.reg"
echo "Built and staged the system under $stage:"
ls "$stage/bin" "$stage/lib64"
