#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (qtbase and qtserialport, cross-compiled with mingw-w64) once, into
# ${XDG_CACHE_HOME:-~/.cache}/printcal/qt-win-<recipe>, and prints that folder. The recipe is what
# decides the result: the sources' checksums, the configure options, the toolchain file and the
# build steps' revision. A folder is rebuilt only when one of them changes; an unfinished build is
# started again from scratch. Progress goes to stderr.
# qtbase comes from Debian's own source package (the Qt the native build uses); qtserialport is
# vendored under third_party/ because Debian's archive does not serve its source.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/ensure-deps.sh"

qt_version=6.4.2
qtbase_orig=qt6-base_${qt_version}+dfsg.orig.tar.xz
qtbase_sha256=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
serialport_tar=$here/third_party/qtserialport/qtserialport-everywhere-src-${qt_version}.tar.xz
toolchain=$here/cmake/mingw-w64-x86_64.cmake
mingw_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev)

# Only what the programs use: widgets with the Windows styles, no OpenGL, SQL, printing, D-Bus or
# network encryption. Direct2D stays on: without it the Windows platform plugin does not link.
qtbase_options=(-release -shared -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-openssl -no-feature-vulkan -no-feature-sql -no-feature-tabletevent
  -no-feature-printsupport -no-feature-concurrent -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype
  -qt-harfbuzz -qt-doubleconversion)
# Raise when the build steps below change what they produce.
steps_revision=1

cache=${XDG_CACHE_HOME:-$HOME/.cache}/printcal
recipe=$( {
  echo "$qt_version $qtbase_sha256 $steps_revision ${qtbase_options[*]}"
  sha256sum <"$serialport_tar"
  cat "$toolchain"
} | sha256sum | cut -c1-12)
prefix=$cache/qt-win-$recipe
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "cross-qt: $*" >&2; }
mkdir -p "$cache"
# One build at a time; a second caller waits and then finds the finished folder.
exec 9>"$cache/qt-win.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
printcal_ensure_packages "${mingw_packages[@]}" >&2

# Debian's source tarball of qtbase, fetched once with apt-get source (which checks the archive's
# signature) and kept beside the builds.
fetch_qtbase() {
  local tarball=$cache/$qtbase_orig
  if [ ! -f "$tarball" ]; then
    local list=/etc/apt/sources.list.d/printcal-deb-src.sources
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
      log "adding Debian's source archive to apt ($list)"
      local sudo=""
      [ "$(id -u)" -ne 0 ] && sudo=sudo
      printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
        'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        $sudo tee "$list" >/dev/null
      $sudo apt-get update -qq >&2
    fi
    local dl
    dl=$(mktemp -d "$cache/download.XXXXXX")
    chmod 755 "$dl"
    (cd "$dl" && apt-get source --download-only -qq qt6-base >&2)
    mv "$dl/$qtbase_orig" "$tarball"
    rm -rf "$dl"
  fi
  echo "$qtbase_sha256  $tarball" | sha256sum -c --quiet - >&2 || {
    log "$tarball is not the expected qtbase $qt_version source"
    rm -f "$tarball"
    exit 1
  }
  echo "$tarball"
}
qtbase_tar=$(fetch_qtbase)

jobs=$(nproc)
work=$cache/qt-win-build
rm -rf "$work" "$prefix"
mkdir -p "$work/build-qtbase" "$work/build-serialport" "$prefix"
cp "$toolchain" "$prefix/mingw-w64-x86_64.cmake"
log "unpacking qtbase $qt_version"
tar -xJf "$qtbase_tar" -C "$work"
tar -xJf "$serialport_tar" -C "$work"
qtbase_src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase*')
serialport_src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtserialport*')

log "building qtbase for Windows in $work (about 20 minutes on two idle cores)"
(
  cd "$work/build-qtbase"
  nice -n 10 "$qtbase_src/configure" -prefix "$prefix" "${qtbase_options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >build.log 2>&1
  nice -n 10 ninja -j"$jobs" >>build.log 2>&1
  cmake --install . >>build.log 2>&1
) || { log "qtbase failed, see $work/build-qtbase/build.log"; exit 1; }
# Qt's toolchain file names the toolchain it was configured with by its absolute path; naming it
# relative to itself keeps the prefix usable wherever it lies.
sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")$|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../mingw-w64-x86_64.cmake")|' \
  "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"

log "building qtserialport"
(
  cd "$work/build-serialport"
  nice -n 10 "$prefix/bin/qt-configure-module" "$serialport_src" -- -G Ninja >build.log 2>&1
  nice -n 10 ninja -j"$jobs" >>build.log 2>&1
  cmake --install . >>build.log 2>&1
) || { log "qtserialport failed, see $work/build-serialport/build.log"; exit 1; }

touch "$prefix/.complete"
rm -rf "$work"
# Builds of older recipes are of no further use.
find "$cache" -mindepth 1 -maxdepth 1 -type d -name 'qt-win-*' ! -path "$prefix" -exec rm -rf {} +
log "Qt for Windows ready in $prefix"
echo "$prefix"
