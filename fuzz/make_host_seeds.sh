#!/usr/bin/env bash
# Writes the fuzz seeds that the host's archive tools make, as the tests use
# them, into DIR/<target>/: ZIP archives from zip and 7zz (Deflate, stored,
# bzip2, LZMA, a streamed ZIP64 member, a nested .pak, methods the reader
# refuses) and 7z archives from 7zz (LZMA2, LZMA, PPMd, BZip2, BCJ, copy;
# solid and not; with and without compressed headers); the ZIP archives
# also as containers for the in-place target, after the byte that lays out
# the outer archive around them. Every seed is a few hundred bytes.
# Usage: make_host_seeds.sh DIR
set -euo pipefail
dir=$(realpath -m "$1")
zip_seeds="$dir/zip_reader_fuzz"
sevenz_seeds="$dir/sevenz_reader_fuzz"
in_place_seeds="$dir/zip_in_place_fuzz"
mkdir -p "$zip_seeds" "$sevenz_seeds" "$in_place_seeds"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT

# A small mod: the script, an additional file in a folder, an empty file,
# an empty folder and a few bytes of x86 code for the BCJ filter.
mod="$staging/mod"
mkdir -p "$mod/scripts/player" "$mod/data/textures" "$mod/empty_folder"
# Repeated lines, so that every method finds something to compress.
for i in 1 2 3 4 5 6 7 8; do printf 'Param("speed%s", 1.0);\r\n' "$i"; done >"$mod/scripts/player/player_variables.scr"
for i in 1 2 3 4 5 6 7 8; do printf 'texture bytes %s\n' "$i"; done >"$mod/data/textures/a.txt"
: >"$mod/data/empty.txt"
printf '\x55\x89\xe5\xe8\x10\x00\x00\x00\xe8\x20\x00\x00\x00\xc9\xc3' >"$mod/data/code.bin"
# RISC-V: a JAL through x1 and an AUIPC pair, as the RISC-V filter converts them.
printf '\xef\x00\x40\x01\x97\x00\x00\x00\xe7\x80\x40\x02' >"$mod/data/riscv.bin"

# The same mod as a .pak, to nest.
(cd "$mod" && zip -q -X -r "$staging/inner.pak" scripts data)

sevenz() {  # sevenz NAME OPTIONS... : the mod as NAME.7z
  local name=$1
  shift
  (cd "$mod" && LC_ALL=C.UTF-8 7zz a -bso0 -bsp0 -t7z "$@" "$sevenz_seeds/$name.7z" . >/dev/null)
}

zip7() {  # zip7 NAME METHOD : the mod as a ZIP archive by 7zz
  (cd "$mod" && LC_ALL=C.UTF-8 7zz a -bso0 -bsp0 -tzip -mm="$2" "$zip_seeds/$1.zip" . >/dev/null)
}

(cd "$mod" && zip -q -X -r "$zip_seeds/zip_deflate.zip" .)
(cd "$mod" && zip -q -X -0 -r "$zip_seeds/zip_stored.zip" .)
printf 'streamed member\n' | zip -q -X "$zip_seeds/zip_streamed_zip64.zip" -
(cd "$staging" && zip -q -X -0 "$zip_seeds/zip_nested_pak.zip" inner.pak)
zip7 7zz_bzip2 BZip2
zip7 7zz_lzma LZMA
zip7 7zz_deflate64 Deflate64
zip7 7zz_ppmd PPMd

sevenz lzma2_solid -m0=LZMA2 -ms=on
sevenz lzma_not_solid -m0=LZMA -ms=off
sevenz ppmd -m0=PPMd
sevenz bzip2 -m0=BZip2
sevenz bcj_lzma -mf=BCJ -m0=LZMA
sevenz copy -m0=Copy -mhc=off
sevenz lzma2_plain_headers -m0=LZMA2 -mhc=off
sevenz deflate -m0=Deflate
sevenz lzma2_blocks -m0=LZMA2:d=4k:c=100b
sevenz bcj2 -mf=BCJ2
sevenz bcj2_copy -mf=BCJ2 -m0=Copy -mhc=off
for filter in ARM ARMT ARM64 RISCV PPC SPARC IA64 Delta:4; do
  sevenz "filter_${filter%%:*}" -mf="$filter"
done
sevenz riscv_copy -mf=RISCV -m0=Copy -mhc=off
(cd "$staging" && LC_ALL=C.UTF-8 7zz a -bso0 -bsp0 -t7z "$sevenz_seeds/nested_pak.7z" inner.pak >/dev/null)
ln -s textures/a.txt "$mod/data/link"
sevenz link -snl -m0=LZMA2
# An empty archive: a start header that points at no header.
printf '7z\xbc\xaf\x27\x1c\x00\x04\x8d\x9b\xd5\x0f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$sevenz_seeds/empty.7z"

for archive in "$zip_seeds"/zip_*.zip "$zip_seeds"/7zz_*.zip; do
  { printf '\x03'; cat "$archive"; } >"$in_place_seeds/$(basename "$archive")"
done
