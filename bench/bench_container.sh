#!/usr/bin/env bash
# Writing data3.pak from 1 GiB of working copies (half incompressible, half
# text-like) against `zip -6` on the same files: wall time, output size and
# the writer's peak resident memory. Usage: bash bench/bench_container.sh BUILD
set -euo pipefail
build=$(realpath "$1")
program="$build/bench/bench_container"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" generate "$work/copies"

# measure OUTPUT COMMAND...: prints "seconds peak_kib"
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@"
  cat "$work/time.txt"
}

read -r ours_s ours_kib < <(measure "$program" write "$work/copies" "$work/data3.pak")
read -r zip_s zip_kib < <(cd "$work/copies" && measure zip -6 -q -X -D -r "$work/zip6.zip" .)
ours_size=$(stat -c %s "$work/data3.pak")
zip_size=$(stat -c %s "$work/zip6.zip")

awk -v os="$ours_s" -v zs="$zip_s" -v ob="$ours_size" -v zb="$zip_size" -v ok="$ours_kib" '
function verdict(pass) { return pass ? "PASS" : "FAIL" }
BEGIN {
  time_ratio = zs > 0 ? os / zs : 0
  size_diff = (ob - zb) / zb * 100
  printf "data3.pak writer: %.2f s, %d bytes, peak RSS %.1f MiB\n", os, ob, ok / 1024
  printf "zip -6:           %.2f s, %d bytes\n", zs, zb
  printf "time ratio %.3f (limit 1.10): %s\n", time_ratio, verdict(time_ratio <= 1.10)
  printf "size difference %+.3f %% (limit 1 %%): %s\n", size_diff, verdict(size_diff <= 1 && size_diff >= -1)
  printf "peak RSS %.1f MiB (limit 64 MiB): %s\n", ok / 1024, verdict(ok < 64 * 1024)
}'
