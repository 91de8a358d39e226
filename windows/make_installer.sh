#!/usr/bin/env bash
# Makes the NSIS installer of a staged Windows folder.
# Usage: make_installer.sh STAGE OUT.exe VERSION ICON.ico
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd)
out=$2
version=$3
icon=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The uninstaller removes the installed files, then the folders deepest first; a folder the user
# put files of his own in stays.
{
  (cd "$stage" && find . -type f | LC_ALL=C sort) | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  (cd "$stage" && find . -mindepth 1 -type d | LC_ALL=C sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
} >"$work/uninstall.nsh"
size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DICON="$icon" -DOUTFILE="$out" \
  -DUNINSTALL_LIST="$work/uninstall.nsh" -DSIZE_KB="$size_kb" -DPUBLISHER="printcal developers" \
  "$here/printcal.nsi"
