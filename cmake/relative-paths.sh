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
# up_to_base <folder under the source folder>: the relative path from it up to the source folder.
up_to_base() {
  local rel=${1#"$base"} up=""
  rel=${rel#/}
  while [ -n "$rel" ]; do
    up+="../"
    [ "${rel#*/}" = "$rel" ] && break
    rel=${rel#*/}
  done
  echo "${up:-./}"
}
up=$(up_to_base "$PWD")
args=()
output=""
for arg in "$@"; do
  [ "$output" = next ] && output=$arg
  [ "$arg" = -o ] && output=next
  case $arg in
    "$base"/*) arg="$up${arg#"$base"/}" ;;
    -I"$base"/*) arg="-I$up${arg#-I"$base"/}" ;;
  esac
  args+=("$arg")
done
# A unity source (CMake's unity build) includes its units by absolute path, and the compiler
# keeps what it names them (in sanitizer data): they are named relative to the unity source's own
# folder instead, which every clone names alike.
for arg in "$@"; do
  case $arg in
    "$base"/*/Unity/unity_*.c | "$base"/*/Unity/unity_*.cxx)
      if grep -q "^#include \"$base/" "$arg"; then
        sed -i "s|^#include \"$base/|#include \"$(up_to_base "$(dirname "$arg")")|" "$arg"
      fi
      ;;
  esac
done
# A precompiled header keeps the absolute path of the folder it was built in, and a unit that
# reads it there looks for its header at that path: one taken from the cache that another clone
# filled names that clone's folder and fails. So it is always compiled here; the units that
# include it are still cached, keyed on its contents.
case $output in
  *.pch) export CCACHE_DISABLE=1 ;;
esac
exec "${args[@]}"
