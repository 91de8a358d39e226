#!/usr/bin/env bash
# The Windows packages tried as a user would, under Wine on a virtual display: the installer installs
# silently (files, Start menu entry, uninstaller in the programs list); the installed printcal.exe
# shows its window and every page of it; the filament calculator computes; printcal-tower.exe and
# printcal-pattern.exe write the same bytes as the Linux build; with COM10 mapped to the virtual printer, connecting sends nothing
# at once and the program's probe of a silent board reaches the printer; the uninstaller removes it
# all. Screenshots of the pages go to build/windows-smoke (or the folder given).
# Wine 8 never hands received serial bytes to Qt, so the printer does not come online here and a typed
# command (refused while offline) cannot be shown; the reading side is covered by the native tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/windows-smoke}
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

packages=$("$here/package-windows")
setup=$(sed -n 2p <<<"$packages")
source "$here/scripts/ensure-deps.sh"
printcal_ensure_packages xvfb xauth xdotool x11-utils imagemagick >&2

# The native command-line programs and virtual printer, for comparing bytes and for the port.
native=$here/build/release
[ -f "$native/build.ninja" ] || cmake -S "$here" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" --target printcal-tower printcal-pattern printcal-sim >/dev/null

step() { echo "smoke-test: $*" >&2; }

# A display of its own, there before Wine starts: a Wine started without one keeps running without a
# window driver, and every window of the programs it then starts fails.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
source "$here/windows/wine-env.sh"
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wine_cleanup
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
fail() {
  echo "smoke-test: FAILED: $*" >&2
  import -window root "$out/failed.png" 2>/dev/null
  exit 1
}

step "installing $(basename "$setup") silently"
"$WINE64" "$setup" /S
installed="$WINEPREFIX/drive_c/Program Files/printcal"
[ -f "$installed/printcal.exe" ] || fail "printcal.exe was not installed"
[ -f "$installed/printcal-tower.exe" ] || fail "printcal-tower.exe was not installed"
[ -f "$installed/printcal-pattern.exe" ] || fail "printcal-pattern.exe was not installed"
[ -f "$installed/platforms/qwindows.dll" ] || fail "Qt's Windows platform plugin was not installed"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Калибровка 3D принтера.lnk"
[ -f "$shortcut" ] || fail "no Start menu entry \"Калибровка 3D принтера\""
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\printcal'
"$WINE64" reg query "$uninstall_key" /v QuietUninstallString >/dev/null 2>&1 ||
  fail "the uninstaller is not in the programs list"

step "printcal-tower.exe against the Linux build"
# The test column as it is and with CR LF line ends, under a Cyrillic name, rewritten in place by both.
mkdir -p "$out/linux" "$out/windows"
for ends in lf crlf; do
  name="столб-$ends.gcode"
  if [ $ends = lf ]; then cp "$here/tests/data/tower/column.gcode" "$out/linux/$name"; else
    sed 's/$/\r/' "$here/tests/data/tower/column.gcode" >"$out/linux/$name"
  fi
  cp "$out/linux/$name" "$out/windows/$name"
  "$native/bin/printcal-tower" --from 230 --to 190 --step 5 --in-place "$out/linux/$name" >/dev/null
  "$WINE64" "$installed/printcal-tower.exe" --from 230 --to 190 --step 5 --in-place "$(wine_path "$out/windows/$name")" >/dev/null
  cmp "$out/linux/$name" "$out/windows/$name" >&2 || fail "printcal-tower.exe wrote other bytes than the Linux build ($ends)"
done
# A refused and a failed run end with the Linux build's exit codes (the missing file's Windows path
# is no file on Linux either).
same_exit_code() {  # program, its arguments as one word list
  local linux_code=0 windows_code=0
  # shellcheck disable=SC2086
  "$native/bin/$1" $2 >/dev/null 2>&1 || linux_code=$?
  # shellcheck disable=SC2086
  "$WINE64" "$installed/$1.exe" $2 >/dev/null 2>&1 || windows_code=$?
  [ "$linux_code" = "$windows_code" ] || fail "$1.exe $2 ended with $windows_code, the Linux build with $linux_code"
}
same_exit_code printcal-tower "--from 230"
same_exit_code printcal-tower "--from 230 --to 190 --step 5 $(wine_path "$out/windows/none.gcode")"

step "printcal-pattern.exe against the Linux build"
version=$("$native/bin/printcal-pattern" --version)
[ "$("$WINE64" "$installed/printcal-pattern.exe" --version | tr -d '\r')" = "$version" ] ||
  fail "printcal-pattern.exe --version does not say \"$version\""
# The chevrons for a printer and a filament profile under Cyrillic names; the table on stdout too
# (the Windows console stream ends its lines with CR LF).
cp "$here/tests/data/pattern-cli/printer.json" "$out/принтер.json"
cp "$here/tests/data/pattern-cli/filament.ini" "$out/пластик.ini"
"$native/bin/printcal-pattern" pa-pattern --profile "$out/принтер.json" --profile "$out/пластик.ini" \
  -o "$out/linux/шевроны.gcode" >"$out/linux/table.txt"
"$WINE64" "$installed/printcal-pattern.exe" pa-pattern --profile "$(wine_path "$out/принтер.json")" \
  --profile "$(wine_path "$out/пластик.ini")" -o "$(wine_path "$out/windows/шевроны.gcode")" |
  tr -d '\r' >"$out/windows/table.txt"
cmp "$out/linux/шевроны.gcode" "$out/windows/шевроны.gcode" >&2 || fail "printcal-pattern.exe wrote other bytes than the Linux build"
cmp "$out/linux/table.txt" "$out/windows/table.txt" >&2 || fail "printcal-pattern.exe printed another table than the Linux build"
same_exit_code printcal-pattern "pa-lines -o $(wine_path "$out/windows/none.gcode")"
same_exit_code printcal-pattern "flow --profile $(wine_path "$out/none.ini") -o $(wine_path "$out/windows/none.gcode")"

title="Утилита калибровки 3D принтеров"
window=
# Starts the installed program and waits for its window.
start_program() {
  (cd "$installed" && "$WINE64" printcal.exe >>"$out/printcal.log" 2>&1 &)
  window=$(timeout 60 xdotool search --sync --name "^$title\$" | head -1) || fail "no window titled \"$title\""
  sleep 3
}
# Closes the window as its close button does (the program saves its settings) and waits for the end.
stop_program() {
  "$WINE64" taskkill /im printcal.exe >/dev/null 2>&1 || true
  for _ in $(seq 200); do pgrep -f 'printcal\.exe' >/dev/null || return 0; sleep 0.1; done
  xdotool search --name "^$title\$" >/dev/null 2>&1 && fail "the window did not close"
  fail "printcal.exe went on running after its window closed"
}
# Clicks a point given in the window's coordinates.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 1
}

step "first start: the window"
start_program
import -window root "$out/first-start.png"
stop_program
settings=$(find "$WINEPREFIX/drive_c/users" -name printcal.ini | head -1)
[ -n "$settings" ] || fail "the installed program kept no printcal.ini in the user's folders"
step "settings: ${settings#"$WINEPREFIX/drive_c/"}"

# Sets `name=value` in the settings file (code page 1251, CR LF, as the program writes it).
set_setting() {
  python3 - "$settings" "$1" "$2" <<'EOF'
import sys
path, name, value = sys.argv[1:]
lines = open(path, encoding="cp1251", newline="").read().split("\r\n")
lines = [l for l in lines if l and not l.startswith(name + "=")] + [name + "=" + value]
open(path, "w", encoding="cp1251", newline="").write("\r\n".join(lines) + "\r\n")
EOF
}
setting() { tr -d '\r' <"$settings" | iconv -f cp1251 -t utf-8 | sed -n "s/^$1=//p"; }

pages=("Температура пластика" "Тестовые печати" "Подача прутка" "Калибровка стола" "Расчёт пластика" "Скорости" "Разное")
for i in "${!pages[@]}"; do
  step "page ${pages[$i]}"
  set_setting TDBEditCurrentPage "${pages[$i]}"
  start_program
  import -window root "$out/page-$((i + 1)).png"
  stop_program
  [ "$(setting TDBEditCurrentPage)" = "${pages[$i]}" ] || fail "the page ${pages[$i]} was not the one shown"
done
[ "$(md5sum "$out"/page-*.png | cut -d' ' -f1 | sort -u | wc -l)" -eq ${#pages[@]} ] ||
  fail "two pages look the same"

step "the filament calculator"
set_setting TDBEditCurrentPage "Расчёт пластика"
set_setting TDBEditFilamentDiametr 1.75
set_setting TDBEditFilamentLength 1000
set_setting TDBEditFilamentDensity 1.24
set_setting TDBEditFilamentMass 0
start_program
# "Расчёт" beside the mass: the button's centre on the page, below the notebook's tabs.
click 318 140
import -window root "$out/calculator.png"
stop_program
mass=$(setting TDBEditFilamentMass)
python3 -c "import math,sys; m=float(sys.argv[1]); e=math.pi*(1.75/2)**2*1000*1.24/1000; sys.exit(abs(m-e)>0.01*e)" "$mass" ||
  fail "the calculator gave the mass \"$mass\" for 1000 mm of 1.75 mm filament at 1.24 g/cm3"
step "mass of 1000 mm of 1.75 mm filament at 1.24 g/cm3: $mass g"

step "COM10 on the virtual printer"
"$native/bin/printcal-sim" --link "$out/printer" --log "$out/printer.log" --no-reset-on-open >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [ -e "$out/printer" ] && break; sleep 0.1; done
device=$(readlink -f "$out/printer")
ln -sf "$device" "$WINEPREFIX/dosdevices/com10"
"$WINE64" reg add 'HKLM\Software\Wine\Ports' /v COM10 /d "$device" /f >/dev/null 2>&1
set_setting TDBEditComPort COM10
set_setting TDBEditComSpeed 250000
start_program
click 932 20
sleep 1
grep -q 'port opened' "$out/printer.log" || fail "connecting did not open COM10"
grep -q ' < ' "$out/printer.log" && fail "connecting sent something at once: $(grep ' < ' "$out/printer.log" | head -1)"
# A board that greets nobody is asked who it is after a few seconds of silence.
for _ in $(seq 100); do grep -q ' < M115' "$out/printer.log" && break; sleep 0.1; done
grep -q ' < M115' "$out/printer.log" || fail "nothing the program wrote reached the printer"
import -window root "$out/connected.png"
stop_program

step "uninstalling silently"
"$WINE64" "$installed/uninstall.exe" /S
# The uninstaller runs on from a copy of itself in the temporary folder: wait for every process.
timeout 120 /usr/lib/wine/wineserver -w || true
[ ! -e "$installed/printcal.exe" ] || fail "the uninstaller left printcal.exe: $(ls "$installed" | tr '\n' ' ') $("$WINE64" tasklist 2>/dev/null | grep -i exe | tr -s ' ' | tr '\n' ';')"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start menu entry"
"$WINE64" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its entry in the programs list"
step "passed; screenshots in $out"
