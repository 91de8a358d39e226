#!/usr/bin/env bash
# Cross-builds the tests that need no virtual printer for Windows and runs them under Wine through
# ctest. They are built in the folder the packages are made from (build/windows), so the programs are
# compiled once for both. Arguments go to ctest (for example -R test_link).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$("$here/windows/build.sh" "$here/build/windows" -DPRINTCAL_TESTS=ON)
source "$here/windows/wine-env.sh"
# The programs find Qt's and the compiler's DLLs on WINEPATH, as an installed copy finds them beside it.
runtime_dirs=$(sed -n 's/^PRINTCAL_RUNTIME_DIRS_FOR_WINE=//p' "$build/windows-runtime.txt")
WINEPATH=
for dir in $runtime_dirs; do WINEPATH+="$(wine_path "$dir");"; done
export WINEPATH
cd "$build"
# A GUI test that waits for a window event now and then misses its time under Wine (seen in two of
# five full runs, a different test each time, passing when run again); one more try tells that apart
# from a real failure, which fails twice.
xvfb-run -a ctest --output-on-failure -j2 --repeat until-pass:2 "$@"
