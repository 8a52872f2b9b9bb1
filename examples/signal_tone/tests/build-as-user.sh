#!/bin/sh
# build-as-user.sh TREE COMPILER FLAGS SOURCE [PACKAGES]: builds SOURCE as a library user
# would, with the compiler flags and libraries pkg-config gives for PACKAGES (gve32, L2drv32c and vld_start
# unless named) in TREE (an installed or staged tree), and runs it. The program is built in a
# scratch folder of this run, removed at its end. Nothing of the project but the
# tree's include/ and lib64/ is used; what the tree's packages require of the system (Qt) comes
# from the system's own pkg-config folders.
set -eu
tree=$1 cxx=$2 flags=$3 source=$4 packages=${5:-gve32 L2drv32c vld_start}
work=$(mktemp -d "${TMPDIR:-/tmp}/library-user.XXXXXX")
trap 'rm -rf "$work"' EXIT
PKG_CONFIG_PATH="$tree/lib64/pkgconfig"
PKG_CONFIG_LIBDIR="$tree/lib64/pkgconfig:$(pkg-config --variable pc_path pkg-config)"
export PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
# pkg-config escapes the blanks of a path with a backslash, which only the shell's own parsing
# honours.
# shellcheck disable=SC2086
eval "set -- $(pkg-config --cflags --libs $packages)"
# shellcheck disable=SC2086
"$cxx" -std=c++20 $flags "$source" "$@" -o "$work/program"
"$work/program"
