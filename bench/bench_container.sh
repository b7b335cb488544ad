#!/usr/bin/env bash
# Writing data3.pak from 1 GiB of working copies (half incompressible, half
# text-like), next to peers run in the same call over the same bytes:
#   pigz -6 on all CPUs (the same bytes, one gzip stream per file),
#   7zz a -tzip -mx=5 -mmt=on (the same files into a ZIP archive),
#   zip -6 (the same files; the size to match).
# Each is run ROUNDS times in turn and its median time taken. Then the writer
# alone on 1, 2, 4, 8 and all CPUs (taskset), as a table of time and
# speed-up. Usage: bash bench/bench_container.sh BUILD
set -euo pipefail
build=$(realpath "$1")
program="$build/bench/bench_container"
ROUNDS=${ROUNDS:-3}
for tool in pigz 7zz zip taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench_container: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" generate "$work/copies"
mapfile -t files < <(cd "$work/copies" && find . -type f | sort)
cpus=$(nproc)
input_bytes=$(cd "$work/copies" && cat "${files[@]}" | wc -c)
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $cpus CPUs; $input_bytes bytes in ${#files[@]} files"

# measure OUT COMMAND...: runs COMMAND with its standard output in OUT and
# prints "seconds peak_kib".
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$out"
  cat "$work/time.txt"
}
# run WHO: one run of a contender, writing its archive anew.
run() {
  case $1 in
    ours) rm -f "$work/data3.pak"; measure /dev/null "$program" write "$work/copies" "$work/data3.pak" ;;
    pigz6) measure "$work/pigz.gz" env -C "$work/copies" pigz -6 -p "$cpus" -c "${files[@]}" ;;
    sevenzip) rm -f "$work/7zz.zip"; measure /dev/null env -C "$work/copies" 7zz a -tzip -mx=5 -mmt=on -bsp0 "$work/7zz.zip" . ;;
    zip6) rm -f "$work/zip6.zip"; measure /dev/null env -C "$work/copies" zip -6 -q -X -D -r "$work/zip6.zip" . ;;
  esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Warm the page cache, so that every contender reads from memory.
cat "$work/copies"/*/* >/dev/null
declare -A times
peak_kib=0
for round in $(seq "$ROUNDS"); do
  for who in ours pigz6 sevenzip zip6; do
    read -r seconds kib < <(run "$who")
    times[$who]+="$seconds "
    [ "$who" = ours ] && [ "$kib" -gt "$peak_kib" ] && peak_kib=$kib
  done
done
for who in ours pigz6 sevenzip zip6; do
  declare "median_$who=$(tr ' ' '\n' <<<"${times[$who]}" | grep . | median)"
done
ours_size=$(stat -c %s "$work/data3.pak")
zip_size=$(stat -c %s "$work/zip6.zip")
sevenzip_size=$(stat -c %s "$work/7zz.zip")
pigz_size=$(stat -c %s "$work/pigz.gz")

awk -v o="$median_ours" -v p="$median_pigz6" -v s="$median_sevenzip" -v z="$median_zip6" \
    -v ob="$ours_size" -v pb="$pigz_size" -v sb="$sevenzip_size" -v zb="$zip_size" \
    -v kib="$peak_kib" -v cpus="$cpus" -v bytes="$input_bytes" -v rounds="$ROUNDS" '
function verdict(pass) { return pass ? "PASS" : "FAIL" }
function rate(t) { return t > 0 ? bytes / t / 1e6 : 0 }
BEGIN {
  printf "median of %d runs each      time      MB/s   output bytes\n", rounds
  printf "data3.pak writer        %7.2f s  %7.1f  %13d\n", o, rate(o), ob
  printf "pigz -6 -p %-3d          %7.2f s  %7.1f  %13d\n", cpus, p, rate(p), pb
  printf "7zz a -tzip -mx=5 -mmt  %7.2f s  %7.1f  %13d\n", s, rate(s), sb
  printf "zip -6                  %7.2f s  %7.1f  %13d\n", z, rate(z), zb
  size_diff = (ob - zb) / zb * 100
  limit_mib = 64 + 2 * cpus
  printf "time / pigz %.2f (limit 1.30): %s\n", o / p, verdict(o <= 1.30 * p)
  printf "time / 7zz %.2f (limit 0.50): %s\n", o / s, verdict(o <= 0.50 * s)
  printf "size against zip -6 %+.3f %% (limit 0.5 %%): %s\n", size_diff, verdict(size_diff <= 0.5 && size_diff >= -0.5)
  printf "peak RSS %.1f MiB (limit %d MiB for %d workers): %s\n", kib / 1024, limit_mib, cpus, verdict(kib < limit_mib * 1024)
}'

# Scaling: the writer alone on the first N CPUs.
echo "scaling (median of $ROUNDS runs each)"
printf "%8s %9s %9s %9s %11s\n" CPUs time MB/s speed-up "peak RSS"
counts=(1 2 4 8)
[ "$cpus" -gt 8 ] && counts+=("$cpus")
one=""
for n in "${counts[@]}"; do
  [ "$n" -le "$cpus" ] || continue
  runs=""
  kib_n=0
  for round in $(seq "$ROUNDS"); do
    read -r seconds kib < <(measure /dev/null taskset -c "0-$((n - 1))" "$program" write "$work/copies" "$work/scaled.pak")
    rm -f "$work/scaled.pak"
    runs+="$seconds "
    [ "$kib" -gt "$kib_n" ] && kib_n=$kib
  done
  t=$(tr ' ' '\n' <<<"$runs" | grep . | median)
  [ -n "$one" ] || one=$t
  awk -v n="$n" -v t="$t" -v one="$one" -v bytes="$input_bytes" -v kib="$kib_n" \
    'BEGIN { printf "%8d %7.2f s %9.1f %8.2fx %7.1f MiB\n", n, t, bytes / t / 1e6, one / t, kib / 1024 }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
