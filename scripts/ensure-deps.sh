#!/usr/bin/env bash
# Installs the Debian packages the build needs, refreshing the package lists only when something
# is missing. Sourced by ./run, ./test and ./package. Besides compilers and libraries: rsvg-convert
# renders the icon's PNG sizes, dpkg-shlibdeps and file let CPack compute the package's
# dependencies, desktop-file-utils and appstream validate the installed menu entry and metainfo;
# make, patch, xz-utils and python3 build and serve the printer firmware the tests talk to;
# qt6-translations-l10n holds Qt's own texts in Russian, shipped with the program.
PRINTCAL_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  qt6-multimedia-dev qt6-translations-l10n libgl-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation
  librsvg2-bin dpkg-dev file desktop-file-utils appstream make patch xz-utils python3)

printcal_missing_packages() {
  local missing=() p
  for p in "${PRINTCAL_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

printcal_ensure_packages() {
  local missing
  missing=$(printcal_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "printcal: installing missing Debian packages: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "printcal: cannot install packages without root. Please run:" >&2
      echo "  apt-get update && apt-get install -y $missing" >&2
      return 1
    fi
  fi
  if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing; }; then
    echo "printcal: installing packages failed. Please run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    return 1
  fi
}
