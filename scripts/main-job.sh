#!/usr/bin/env bash
# Runs the main job from the staged installation tree of a build folder: the device control
# library's first example, on the built-in simulated rack unless VLD_SIM_FILE names another.
set -euo pipefail
build=${1:-build/release}
stage="$build/stage"
export VLD_HKLM_FILE="$stage/etc/HKLM.reg"
echo "Built and staged the system under $stage; running $stage/bin/first_circuit:"
"$stage/bin/first_circuit"
