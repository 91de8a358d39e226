#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under a prefix with a space and Cyrillic letters, then
# checks the tree as the desktop and a user meet it: the files and nothing else, the menu entry and
# the metainfo by Debian's validators, --version and --help of every program, and the installed
# printcal's own report of the data files it finds and of where it keeps its settings.
# Usage: check_install.sh BUILD_FOLDER SOURCE_FOLDER VERSION APP_ID
set -euo pipefail
build=$1 source=$2 version=$3 app_id=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="/opt/печать 3D"
root="$work/destdir$prefix"
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

DESTDIR="$work/destdir" cmake --install "$build" --prefix "$prefix" >/dev/null

# The tree: exactly these files.
expected=$(LC_ALL=C sort <<LIST
bin/printcal
bin/printcal-pattern
bin/printcal-sim
bin/printcal-tower
share/applications/$app_id.desktop
share/icons/hicolor/128x128/apps/$app_id.png
share/icons/hicolor/256x256/apps/$app_id.png
share/icons/hicolor/48x48/apps/$app_id.png
share/icons/hicolor/64x64/apps/$app_id.png
share/icons/hicolor/scalable/apps/$app_id.svg
share/metainfo/$app_id.metainfo.xml
share/printcal/ErrVal.wav
share/printcal/printcal.png
share/printcal/translations/qtbase_ru.qm
share/printcal/utils/Схема подключения MKS.jpg
share/printcal/utils/Температурный столб.stl
LIST
)
actual=$(cd "$work/destdir" && find . -type f -o -type l | sed "s|^\./${prefix#/}/||" | LC_ALL=C sort)
[ "$actual" = "$expected" ] || problem "installed files differ from the expected tree:
$(diff <(echo "$expected") <(echo "$actual"))"
for program in printcal printcal-tower printcal-pattern printcal-sim; do
  [ -x "$root/bin/$program" ] || problem "bin/$program is not executable"
done
for asset in ErrVal.wav "utils/Схема подключения MKS.jpg" "utils/Температурный столб.stl"; do
  cmp -s "$source/assets/$asset" "$root/share/printcal/$asset" || problem "share/printcal/$asset differs from assets/$asset"
done

# The menu entry and the metainfo, by the tools the desktop and the software centres rely on.
desktop="$root/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || problem "desktop-file-validate refuses the menu entry"
appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  problem "appstreamcli refuses the metainfo: $(cat "$work/appstream.log")"
grep -qx "Exec=printcal" "$desktop" || problem "the menu entry does not start printcal from PATH"
grep -qx "Icon=$app_id" "$desktop" || problem "the menu entry does not name the installed icon"
grep -q "^Name\[ru\]=" "$desktop" && grep -q "^Comment\[ru\]=" "$desktop" && grep -q "^Name=" "$desktop" ||
  problem "the menu entry lacks a Russian name and comment or the English fallback"

# Every program answers --version with the project's version and --help with its options.
for program in printcal printcal-tower printcal-pattern printcal-sim; do
  answer=$("$root/bin/$program" --version) || problem "$program --version fails"
  [ "$answer" = "$program $version" ] || problem "$program --version says \"$answer\", not \"$program $version\""
  help=$("$root/bin/$program" --help) || problem "$program --help fails"
  grep -q -- "--version" <<<"$help" || problem "$program --help does not list its options"
done

# The installed window program, started offscreen from an unrelated folder, reports what it finds.
mkdir -p "$work/elsewhere" "$work/home"
paths=$(cd "$work/elsewhere" && HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
  "$root/bin/printcal" --paths) || problem "printcal --paths fails"
value() { sed -n "s/^$1: //p" <<<"$paths"; }
[ "$(value "Папка данных")" = "$root/share/printcal" ] || problem "data folder: $(value "Папка данных")"
check_found() {  # label, installed name, the file it must be
  [ "$(value "$1")" = "$root/share/printcal/$2" ] || problem "$1 found at \"$(value "$1")\", not in share/printcal"
  cmp -s "$(value "$1")" "$3" || problem "$1: the file found is not the program's $2"
}
check_found "Звук ошибки" ErrVal.wav "$source/assets/ErrVal.wav"
check_found "Модель столба" "utils/Температурный столб.stl" "$source/assets/utils/Температурный столб.stl"
check_found "Схема подключения" "utils/Схема подключения MKS.jpg" "$source/assets/utils/Схема подключения MKS.jpg"
check_found "Значок" printcal.png "$build/bin/printcal.png"
check_found "Перевод Qt" translations/qtbase_ru.qm /usr/share/qt6/translations/qtbase_ru.qm
[ "$(value "Настройки")" = "$work/config/printcal/printcal.ini" ] ||
  problem "settings go to \"$(value "Настройки")\", not to the user's configuration folder"
exit $fail
