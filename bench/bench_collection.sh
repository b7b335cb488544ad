#!/usr/bin/env bash
# Mod collection at scale, with the build folder as $1:
#  1. solid 7z archives of 1,000 and 3,000 small members: the time must grow
#     linearly (ratio under 3.6);
#  2. a ZIP mod whose one member is 1 GiB of Deflate data: peak resident
#     memory under 64 MiB and time within 1.2 times `unzip -o` of the same
#     archive.
set -euo pipefail
build=$(realpath "$1")
bench=$build/bench/collection_bench
[ -x "$bench" ] || bench=$(find "$build" -name collection_bench -type f -perm -u+x | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds_of() { sed -E 's/^([0-9.]+) s.*/\1/' <<<"$1"; }

make_solid_7z() {  # make_solid_7z COUNT ARCHIVE
  local count=$1 archive=$2 staging=$work/staging
  rm -rf "$staging" && mkdir -p "$staging/scripts/player"
  printf 'Param("Speed", "2");\n' >"$staging/scripts/player/player_variables.scr"
  for ((i = 0; i < count; i++)); do
    mkdir -p "$staging/data/d$((i % 50))"
    printf 'member %d of a solid archive\n%s\n' "$i" "$RANDOM$RANDOM" >"$staging/data/d$((i % 50))/file$i.txt"
  done
  (cd "$staging" && 7zz a -bso0 -bsp0 -t7z -ms=on -m0=lzma2 "$archive" . >/dev/null)
}

collect_7z() {  # collect_7z COUNT -> prints the fastest of three runs' seconds
  local count=$1 base=$work/base7z_$1 best="" line seconds
  mkdir -p "$base/02_Put_Mods_Here"
  make_solid_7z "$count" "$base/02_Put_Mods_Here/mod.7z"
  for run in 1 2 3; do
    rm -rf "$base/_temp_extracted_files"
    line=$("$bench" "$base")
    echo "  $count members, run $run: $line" >&2
    seconds=$(seconds_of "$line")
    best=$(awk -v a="$best" -v b="$seconds" 'BEGIN { print (a == "" || b < a ? b : a) }')
  done
  echo "$best"
  rm -rf "$base"
}

echo "--- Solid 7z: time against member count ---"
t1000=$(collect_7z 1000)
t3000=$(collect_7z 3000)
ratio=$(awk -v a="$t1000" -v b="$t3000" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r < 3.6 ? "PASS" : "FAIL") }')
echo "fastest of three: 1,000 members: ${t1000} s; 3,000 members: ${t3000} s; ratio ${ratio} (limit 3.6): $verdict"

echo "--- ZIP mod with one 1 GiB Deflate member ---"
base=$work/basezip
mkdir -p "$base/02_Put_Mods_Here" "$work/src"
# Base64 text of random bytes: compresses like ordinary data, not to nothing.
head -c $((768 * 1024 * 1024)) /dev/urandom | base64 -w 76 >"$work/src/huge.bin"
truncate -s 1G "$work/src/huge.bin"
printf 'Param("Speed", "2");\n' >"$work/src/player_variables.scr"
(cd "$work/src" && zip -q -1 "$base/02_Put_Mods_Here/huge.zip" huge.bin player_variables.scr)
rm -rf "$work/src"

mkdir -p "$work/unzip_out"
start=$(date +%s.%N)
unzip -q -o "$base/02_Put_Mods_Here/huge.zip" -d "$work/unzip_out"
end=$(date +%s.%N)
unzip_seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
rm -rf "$work/unzip_out"

/usr/bin/time -v "$bench" "$base" >"$work/out.txt" 2>"$work/time.txt"
ours=$(seconds_of "$(cat "$work/out.txt")")
peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
mem_verdict=$(awk -v k="$peak_kib" 'BEGIN { print (k < 64 * 1024 ? "PASS" : "FAIL") }')
time_ratio=$(awk -v a="$ours" -v b="$unzip_seconds" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
time_verdict=$(awk -v r="$time_ratio" 'BEGIN { print (r <= 1.2 ? "PASS" : "FAIL") }')
echo "collection: $(cat "$work/out.txt")"
echo "peak resident memory: ${peak_mib} MiB (limit 64 MiB): $mem_verdict"
echo "time: ${ours} s against unzip -o ${unzip_seconds} s, ratio ${time_ratio} (limit 1.2): $time_verdict"
