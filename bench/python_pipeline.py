#!/usr/bin/env python3
"""The peer of a merge run in bench_merge.sh: unpacks every mod of a mods
folder with Python's zipfile (7z archives with the host's 7zz, which zipfile
cannot read; loose scripts copied) and writes one Deflate ZIP of the result.

  python_pipeline.py MODS_FOLDER WORK_FOLDER
"""
import os
import shutil
import subprocess
import sys
import zipfile


def unpack(item, target):
    lower = item.lower()
    if lower.endswith((".zip", ".pak")):
        with zipfile.ZipFile(item) as archive:
            archive.extractall(target)
    elif lower.endswith(".7z"):
        subprocess.run(["7zz", "x", "-y", "-bso0", "-bsp0", f"-o{target}", item], check=True, stdout=subprocess.DEVNULL)
    elif lower.endswith(".scr"):
        os.makedirs(target, exist_ok=True)
        shutil.copy(item, target)


def main(mods, work):
    unpacked = os.path.join(work, "unpacked")
    shutil.rmtree(unpacked, ignore_errors=True)
    for name in os.listdir(mods):
        unpack(os.path.join(mods, name), os.path.join(unpacked, name))
    with zipfile.ZipFile(os.path.join(work, "merged.zip"), "w", zipfile.ZIP_DEFLATED) as out:
        for folder, _, files in os.walk(unpacked):
            for file in files:
                path = os.path.join(folder, file)
                out.write(path, os.path.relpath(path, unpacked))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
