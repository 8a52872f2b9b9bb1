#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, and the locale the tests read
# numbers under. Safe to run again: what is already present is left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  g++ clang clang-format libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev
  libfftw3-dev libsndfile1-dev
  qt6-base-dev libgl-dev libqscintilla2-qt6-dev libxcb1-dev
  fonts-liberation2
  dbus xvfb xauth xdotool
  poppler-utils
  shared-mime-info desktop-file-utils libglib2.0-bin
  xdg-utils
  python3 python3-dev sip-dev python3-sip python3-sip-dev
  locales
)
# A locale whose decimal mark is a comma: numbers in files must not follow the user's.
locale=de_DE.UTF-8

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

have_locale() { locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}"; }

if [ ${#missing[@]} -eq 0 ] && have_locale; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "setup: need root or sudo to install: ${missing[*]}$(have_locale || echo " the locale $locale")" >&2
    exit 1
  }
  sudo="sudo"
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! have_locale; then
  # Named in locale.gen, so that the locales package's own runs of locale-gen keep it.
  echo "setup: generating the locale $locale"
  grep -qx "$locale UTF-8" /etc/locale.gen 2>/dev/null || echo "$locale UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen
  have_locale || { echo "setup: the locale $locale was not made" >&2; exit 1; }
fi
