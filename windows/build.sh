#!/usr/bin/env bash
# Cross-builds printcal for 64-bit Windows into a build folder (default build/windows) with the cached
# cross Qt, and prints that folder. Extra arguments go to CMake's configure step (for example
# -DPRINTCAL_TESTS=ON). Progress goes to stderr.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/ensure-deps.sh"
printcal_ensure_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools nsis >&2

build=${1:-$here/build/windows}
shift || true
qt=$("$here/scripts/cross-qt.sh")
# Options given to a folder configured before are applied to it (the tests switched on in the folder
# the packages are made from, say); without options a configured folder is only built.
if [ ! -f "$build/build.ninja" ] || [ $# -gt 0 ]; then
  # ccache, where there is one, keeps rebuilds of a fresh folder quick.
  if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  fi
  "$qt/bin/qt-cmake" -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 "$@" >&2
fi
nice -n 10 cmake --build "$build" >&2
echo "$build"
