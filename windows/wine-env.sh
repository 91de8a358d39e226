# Sourced: a fresh Wine prefix of its own (removed when the calling script ends) and the settings
# that keep Wine quiet and scripted. Wine 8 is /usr/lib/wine/wine64, not on PATH.
# Needs: here (the source tree).
source "$here/scripts/ensure-deps.sh"
printcal_ensure_packages wine64 xvfb xauth >&2
WINE64=/usr/lib/wine/wine64
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/printcal-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
wine_cleanup() {
  WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap wine_cleanup EXIT
# Folders as Windows sees them through its Z: drive (the Unix root).
wine_path() { printf 'Z:%s' "$1" | tr / '\\'; }
"$WINE64" wineboot -i >/dev/null 2>&1
