#!/bin/sh
# install-refused.sh CMAKE BUILD: installing the build into a prefix that a desktop entry cannot
# name (a control character, bytes that are not UTF-8) or that CMake's installation cannot carry
# (a backslash) stops with the reason before anything is copied: no folder of the prefix is made.
set -u
cmake=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for name in "bell$(printf '\007')" "caf$(printf '\351')" "nul$(printf '\001')x" 'back\slash'; do
  if out=$("$cmake" --install "$build" --prefix "$work/$name/vld" 2>&1); then
    echo "installed into a prefix holding $name"
    status=1
  fi
  case $out in
    *"nothing is installed"*"cannot carry"*) ;;
    *) echo "refused without its reason: $out"; status=1 ;;
  esac
  if [ -n "$(ls -A "$work")" ]; then
    echo "copied before the refusal:"
    find "$work" | head -20
    status=1
    rm -rf "${work:?}"/*
  fi
done
exit $status
