#!/usr/bin/env bash
# Builds the Marlin simulator from the pristine tarball into OUT: unpacks it afresh, applies the
# simulator patches in order, configures it and compiles it with the Makefile (plain flags, none of
# the caller's). The binary appears as OUT/marlin-sim only once everything succeeded.
# Usage: build-marlin.sh OUT [JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build-marlin.sh OUT [JOBS]}
jobs=${2:-2}
mkdir -p "$out"
out=$(cd "$out" && pwd)
log=$out/build.log
rm -rf "$out/src" "$out/obj" "$out/marlin-sim"
mkdir -p "$out/src"
{
  tar -xJf "$here/marlin-src.tar.xz" -C "$out/src"
  for p in sim-hal.patch serial-ring.patch; do patch -p1 -d "$out/src" -i "$here/$p"; done
  "$here/configure.sh" "$out/src"
} >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
echo "building the Marlin simulator (a few minutes; log: $log)"
# The caller's make and compiler settings (a sanitized build, say) must not reach the firmware.
if ! env -u MAKEFLAGS -u MFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    make -f "$here/Makefile" MARLIN="$out/src" BUILD="$out/obj" -j"$jobs" >>"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
mv "$out/obj/marlin-sim" "$out/marlin-sim"
