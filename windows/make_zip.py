#!/usr/bin/env python3
"""Packs a folder into a zip whose entries are in a fixed order with fixed times, so the same files
give the same archive. Names are stored as UTF-8 (flagged as such), which Windows reads.
Usage: make_zip.py OUT.zip BASE FOLDER   (FOLDER is packed under its name, relative to BASE)"""
import os
import sys
import zipfile

FIXED_TIME = (2026, 1, 1, 0, 0, 0)


def main() -> None:
    out, base, folder = sys.argv[1:]
    paths = []
    for root, dirs, files in os.walk(os.path.join(base, folder)):
        dirs.sort()
        paths += [os.path.join(root, name) for name in sorted(files)]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for path in paths:
            entry = zipfile.ZipInfo(os.path.relpath(path, base).replace(os.sep, "/"), FIXED_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            with open(path, "rb") as data:
                archive.writestr(entry, data.read())
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
