#!/usr/bin/env bash
# relative-paths.sh <source folder> <compiler command...>
# Runs a compile with every path under the source folder given relative to the working folder,
# as the compiler cache does when it runs: the names the compiler keeps in objects (the main
# file's in sanitizer data, include paths in checks) are then the same in every clone, with the
# cache or without it.
base=$1
shift
case $PWD/ in
  "$base"/*) ;;
  *) exec "$@" ;;  # a working folder outside the tree keeps the paths as they are
esac
rel=${PWD#"$base"}
rel=${rel#/}
up=""
while [ -n "$rel" ]; do
  up+="../"
  [ "${rel#*/}" = "$rel" ] && break
  rel=${rel#*/}
done
[ -n "$up" ] || up="./"
args=()
for arg in "$@"; do
  case $arg in
    "$base"/*) arg="$up${arg#"$base"/}" ;;
    -I"$base"/*) arg="-I$up${arg#-I"$base"/}" ;;
  esac
  args+=("$arg")
done
exec "${args[@]}"
