#!/usr/bin/env bash
# Runs the main job from the staged installation tree of a build folder: compiles the shipped
# example circuit document with ktcompile, then loads the control object onto the built-in
# simulated rack (unless VLD_SIM_FILE names another), runs it and writes and reads its tags.
set -euo pipefail
build=${1:-build/release}
stage="$build/stage"
export VLD_HKLM_FILE="$stage/etc/HKLM.reg"
document="$stage/examples/ConstGainSink.ktx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
object="$work/ConstGainSink.kho"
echo "Built and staged the system under $stage."
echo "Compiling $document with $stage/bin/ktcompile:"
"$stage/bin/ktcompile" -o "$object" "$document"
echo "Running $object with $stage/bin/gain_circuit:"
"$stage/bin/gain_circuit" "$object"
