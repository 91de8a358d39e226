#!/usr/bin/env bash
# Builds the Debian package with the README's command into its own release build and reads it back:
# the name, the control fields with the dependencies dpkg-shlibdeps found, the installed files, and
# no trace of the folders it was built in.
# Usage: check_package.sh SOURCE_FOLDER PACKAGE_BUILD_FOLDER VERSION APP_ID
set -euo pipefail
source=$1 build=$2 version=$3 app_id=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

deb=$("$source/package" "$build" | tail -n 1)
[ "$(basename "$deb")" = "printcal_${version}_amd64.deb" ] || problem "the package is named \"$deb\""
[ -f "$deb" ] || { echo "FAIL: no package at \"$deb\"" >&2; exit 1; }

dpkg-deb -f "$deb" Package Version Architecture Depends >"$work/control"
field() { sed -n "s/^$1: //p" "$work/control"; }
[ "$(field Package)" = printcal ] || problem "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || problem "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || problem "Architecture: $(field Architecture)"
# Libraries the binaries link (read from them, with versions) and the plugins the window needs.
depends=$(field Depends | sed 's/, /\n/g')
for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6multimedia6 \
  qt6-qpa-plugins; do
  sed 's/ (.*//' <<<"$depends" | grep -qxF "$dependency" || problem "Depends lacks $dependency: $(field Depends)"
done
grep -q "^libqt6widgets6 (>= [0-9]" <<<"$depends" || problem "Depends was not computed from the binaries"

dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//' >"$work/contents"
for file in ./usr/bin/printcal ./usr/bin/printcal-tower ./usr/bin/printcal-pattern ./usr/bin/printcal-sim \
  ./usr/share/printcal/ErrVal.wav "./usr/share/printcal/utils/Температурный столб.stl" \
  "./usr/share/printcal/utils/Схема подключения MKS.jpg" \
  ./usr/share/printcal/translations/qtbase_ru.qm \
  "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  grep -qxF "$file" "$work/contents" || problem "the package lacks $file"
done

# Neither the control files nor the installed files mention the source or build folders.
dpkg-deb -x "$deb" "$work/files"
dpkg-deb -e "$deb" "$work/files/DEBIAN"
for folder in "$(realpath "$source")" "$(realpath "$build")"; do
  leaks=$(grep -r -a -l -F "$folder" "$work/files" || true)
  [ -z "$leaks" ] || problem "these files name $folder: $leaks"
done
exit $fail
