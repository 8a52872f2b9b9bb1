#!/usr/bin/env bash
# Runs the map editor against a simulated tracker, without hardware: kd2sim answers as a KD2 at
# 127.0.0.2 on the trackers' port (41257) and keeps its shares in a scratch folder, which the
# editor's settings name as its share root; the editor uses that tracker as its default.
#   scripts/kdmap-with-kd2sim.sh [build folder] [map file]
# Load Image from KD2, Send Config to KD2, Use Configs, Purge Configs, Exit Manual Mode and the
# settings' Fetch From Camera then all work; the tracker's log shows each request.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$src/build/dev}")
stage="$build/stage"
work=$(mktemp -d)
export VLD_HKCU_FILE="$work/HKCU.reg" XDG_CACHE_HOME="$work/cache"
cat >"$VLD_HKCU_FILE" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\VLD\\KDMap\\KDMap\\LoadKD2]
"REG_BROADCASTLOAD"="false"
"REG_KD2_UNICASTIP"="127.0.0.2"
"REG_KD2_NAME"="KD2-SIM"

[HKEY_CURRENT_USER\\Software\\VLD\\KDMap\\KDMap\\Shares]
"Root"="$work/shares"
REG
"$stage/bin/kd2sim" --shares "$work/shares" --tracker 127.0.0.2,KD2-SIM,MANUAL &
sim=$!
trap 'kill $sim 2>/dev/null; rm -rf "$work"' EXIT
sleep 0.5
"$stage/bin/KDMap" ${2:+"$2"}
