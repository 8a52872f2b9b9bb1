#!/usr/bin/env bash
# Runs the map editor against a simulated tracker, without hardware: kd2sim answers as a KD2 at
# 127.0.0.2 on the trackers' port (41257) and keeps its shares in a scratch folder. The editor
# looks for trackers on the loopback broadcast address and takes that folder as its share root
# (its --discovery and --shares switches); its settings start empty in the scratch folder too.
#   scripts/kdmap-with-kd2sim.sh [build folder] [map file]
# The first tracker command offers KD2-SIM; Load Image from KD2, Send Config to KD2, Use
# Configs, Purge Configs, Exit Manual Mode and the settings' Fetch From Camera then all work; the
# tracker's log shows each request.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
work=$(mktemp -d)
export VLD_HKCU_FILE="$work/HKCU.reg" XDG_CACHE_HOME="$work/cache"
"$stage/bin/kd2sim" --shares "$work/shares" --tracker 127.0.0.2,KD2-SIM,MANUAL &
sim=$!
trap 'kill $sim 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.5
"$stage/bin/KDMap" --discovery 127.255.255.255 --shares "$work/shares" ${2:+"$2"}
