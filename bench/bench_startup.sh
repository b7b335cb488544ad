#!/usr/bin/env bash
# Start-up of the released, fully static Linux executable against the
# dynamically linked one of the build in $1, each beside a data0.pak and an
# empty mods folder: a whole run that reads the base script, finds no mods
# and ends at the final wait (standard input is empty). The static one is
# MOD_MERGER_STATIC_EXE (dev.sh bench sets it to the one in the release);
# without it this benchmark is skipped. Figures only, no verdict: the static
# one loads no shared library at all, the dynamic one as many as ldd lists.
set -euo pipefail
build=$(realpath "$1")
dynamic="$build/mod_merger"
static=${MOD_MERGER_STATIC_EXE:-}
if [ -z "$static" ]; then
  echo "MOD_MERGER_STATIC_EXE is not set; skipped (bash dev.sh bench sets it)"
  exit 0
fi
static=$(realpath "$static")
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
sample=$(realpath "$(dirname "$0")/../sample")

# program_folder NAME EXE: the executable with a data0.pak and no mods.
program_folder() {
  mkdir -p "$work/$1/01_Original_Game_File" "$work/$1/02_Put_Mods_Here"
  cp "$2" "$work/$1/mod_merger"
  (cd "$sample/base" && zip -q -X -r "$work/$1/01_Original_Game_File/data0.pak" .)
}
program_folder static "$static"
program_folder dynamic "$dynamic"

echo "shared libraries loaded: static none, dynamic $(ldd "$dynamic" | wc -l) (ldd's lines)"
echo "sizes: static $(stat -c %s "$static") bytes, dynamic $(stat -c %s "$dynamic") bytes"
hyperfine -N --warmup 20 --runs 300 --export-csv "$work/times.csv" \
  -n static "$work/static/mod_merger" \
  -n dynamic "$work/dynamic/mod_merger"
awk -F, 'NR > 1 { mean[$1] = $2 } END {
  printf "\nmean start-up and run: static %.2f ms, dynamic %.2f ms, ratio static/dynamic %.2f\n",
    mean["static"] * 1000, mean["dynamic"] * 1000, mean["static"] / mean["dynamic"] }' "$work/times.csv"
