#!/usr/bin/env bash
# The 7-Zip peer of a merge run in bench_merge.sh: `7zz x` of every mod of a
# mods folder into one folder (loose scripts copied), then
# `7zz a -tzip -mx=5 -mmt=on` of that folder into one ZIP.
#   seven_zip_pipeline.sh MODS_FOLDER WORK_FOLDER
set -euo pipefail
unpacked=$2/unpacked
rm -rf "$unpacked" "$2/merged.zip"
mkdir -p "$unpacked"
for mod in "$1"/*; do
  case "${mod,,}" in
    *.scr) cp "$mod" "$unpacked/" ;;
    *) 7zz x -y -bso0 -bsp0 -o"$unpacked" "$mod" >/dev/null ;;
  esac
done
cd "$unpacked" && 7zz a -bso0 -bsp0 -tzip -mx=5 -mmt=on ../merged.zip . >/dev/null
