#!/usr/bin/env bash
# Writing data3.pak from 1 GiB of working copies (half incompressible, half
# text-like, in 64 MiB files), next to peers run in the same call over the
# same bytes:
#   the same writer with zlib's pieces: cut as the writer cuts, each
#   compressed at level 6 with the 32 KiB before it as dictionary, as the
#   writer's first encoder did (zlib_blocks.h),
#   pigz -6 (the same bytes, one gzip stream per file),
#   7zz a -tzip -mx=5 -mmt=on (the same files into a ZIP archive),
#   zip -6 (the same files, on one CPU; the size to match),
#   and, when BASELINE names the build folder of another version, that
#   version's writer (e.g. the zlib blocks of an earlier commit).
# Each round runs every contender once, in turn, so that a passing load
# weighs on all of them; the median time and CPU time and the highest peak
# resident memory of ROUNDS rounds (default 3) are printed. The table is made
# on all CPUs and, where there are more than 8, again on the first 8
# (taskset, with pigz and 7zz told the same count). Then the writer alone on 1, 2, 4, 8 and
# all CPUs, as a table of time and speed-up.
# Usage: [BASELINE=OTHER_BUILD] [ROUNDS=N] [HYPERFINE=1] bash bench/bench_container.sh BUILD
set -euo pipefail
build=$(realpath "$1")
program="$build/bench/bench_container"
baseline=""
[ -n "${BASELINE:-}" ] && baseline="$(realpath "$BASELINE")/bench/bench_container"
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
# prints "seconds peak_kib cpu_seconds" (user and system time together,
# which a shared machine's load disturbs far less than the elapsed time).
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" >"$out"
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time.txt"
}
# run WHO N: one run of a contender on the first N CPUs, writing its archive anew.
run() {
  local on=(taskset -c "0-$(($2 - 1))")
  case $1 in
    ours) rm -f "$work/ours.zip"; measure /dev/null "${on[@]}" "$program" write "$work/copies" "$work/ours.zip" ;;
    zlib) rm -f "$work/zlib.zip"; measure /dev/null "${on[@]}" "$program" write-zlib "$work/copies" "$work/zlib.zip" ;;
    baseline) rm -f "$work/baseline.zip"; measure /dev/null "${on[@]}" "$baseline" write "$work/copies" "$work/baseline.zip" ;;
    pigz6) measure "$work/pigz6.zip" env -C "$work/copies" "${on[@]}" pigz -6 -p "$2" -c "${files[@]}" ;;
    sevenzip) rm -f "$work/sevenzip.zip"; measure /dev/null env -C "$work/copies" "${on[@]}" 7zz a -tzip -mx=5 "-mmt=$2" -bsp0 "$work/sevenzip.zip" . ;;
    zip6) rm -f "$work/zip6.zip"; measure /dev/null env -C "$work/copies" "${on[@]}" zip -6 -q -X -D -r "$work/zip6.zip" . ;;
  esac
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

contenders=(ours zlib)
[ -n "$baseline" ] && contenders+=(baseline)
contenders+=(pigz6 sevenzip zip6)
declare -A label=([ours]="data3.pak writer" [zlib]="zlib's pieces" [baseline]="BASELINE's writer" [pigz6]="pigz -6"
                  [sevenzip]="7zz a -tzip -mx=5" [zip6]="zip -6 (one CPU)")

# compare N: the table of every contender on the first N CPUs.
compare() {
  local n=$1 who round seconds kib cpu
  declare -A times=() peaks=() cpu_times=()
  for round in $(seq "$ROUNDS"); do
    for who in "${contenders[@]}"; do
      read -r seconds kib cpu < <(run "$who" "$n")
      times[$who]+="$seconds "
      cpu_times[$who]+="$cpu "
      [ "$kib" -gt "${peaks[$who]:-0}" ] && peaks[$who]=$kib
    done
  done
  echo "on $n CPUs, median of $ROUNDS rounds (load now $(cut -d' ' -f1 /proc/loadavg))"
  printf "  %-20s %9s %8s %9s %14s %10s %11s\n" "" time MB/s "CPU time" "output bytes" "vs zip -6" "peak RSS"
  local zip_bytes
  zip_bytes=$(stat -c %s "$work/zip6.zip")
  for who in "${contenders[@]}"; do
    awk -v name="${label[$who]}" -v t="$(tr ' ' '\n' <<<"${times[$who]}" | grep . | median)" \
        -v cpu="$(tr ' ' '\n' <<<"${cpu_times[$who]}" | grep . | median)" \
        -v out="$(stat -c %s "$work/$who.zip")" -v zb="$zip_bytes" -v kib="${peaks[$who]}" -v bytes="$input_bytes" \
        'BEGIN { printf "  %-20s %7.2f s %8.1f %7.1f s %14d %+9.3f%% %7.1f MiB\n", name, t, bytes / t / 1e6, cpu, out, (out - zb) / zb * 100, kib / 1024 }'
    declare -g "median_${who}_$n=$(tr ' ' '\n' <<<"${times[$who]}" | grep . | median)"
    declare -g "cpu_${who}_$n=$(tr ' ' '\n' <<<"${cpu_times[$who]}" | grep . | median)"
  done
  local o="median_ours_$n" p="median_pigz6_$n" s="median_sevenzip_$n" z="median_zlib_$n"
  local oc="cpu_ours_$n" zc="cpu_zlib_$n"
  awk -v o="${!o}" -v p="${!p}" -v s="${!s}" -v ob="$(stat -c %s "$work/ours.zip")" -v zb="$zip_bytes" \
      -v z="${!z}" -v oc="${!oc}" -v zc="${!zc}" -v zlb="$(stat -c %s "$work/zlib.zip")" \
      -v kib="${peaks[ours]}" -v n="$n" '
  function verdict(pass) { return pass ? "PASS" : "FAIL" }
  BEGIN {
    size_diff = (ob - zb) / zb * 100
    limit_mib = 64 + 2 * n
    printf "  libdeflate / zlib pieces: time %.2f, CPU time %.2f, size %+.3f %%\n", o / z, oc / zc, (ob - zlb) / zlb * 100
    printf "  time / pigz -6 %.2f (limit 1.30): %s\n", o / p, verdict(o <= 1.30 * p)
    printf "  time / 7zz %.2f (limit 0.50): %s\n", o / s, verdict(o <= 0.50 * s)
    printf "  size against zip -6 %+.3f %% (limit 0.5 %%): %s\n", size_diff, verdict(size_diff <= 0.5 && size_diff >= -0.5)
    printf "  peak RSS %.1f MiB (limit 64 MiB + 2 MiB per worker, %d MiB): %s\n", kib / 1024, limit_mib, verdict(kib < limit_mib * 1024)
  }'
}

# Warm the page cache, so that every contender reads from memory.
cat "$work/copies"/*/* >/dev/null
compare "$cpus"
[ "$cpus" -gt 8 ] && compare 8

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
    read -r seconds kib cpu < <(run ours "$n")
    runs+="$seconds "
    [ "$kib" -gt "$kib_n" ] && kib_n=$kib
  done
  t=$(tr ' ' '\n' <<<"$runs" | grep . | median)
  [ -n "$one" ] || one=$t
  awk -v n="$n" -v t="$t" -v one="$one" -v bytes="$input_bytes" -v kib="$kib_n" \
    'BEGIN { printf "%8d %7.2f s %9.1f %8.2fx %7.1f MiB\n", n, t, bytes / t / 1e6, one / t, kib / 1024 }'
done
# With HYPERFINE=1, hyperfine times the writers and pigz -6 once more on
# all CPUs and on 8 (each command's runs back to back, with its spread).
if [ -n "${HYPERFINE:-}" ]; then
  for n in "$cpus" 8; do
    [ "$n" -le "$cpus" ] || continue
    commands=("taskset -c 0-$((n - 1)) $program write $work/copies $work/ours.zip"
              "taskset -c 0-$((n - 1)) $program write-zlib $work/copies $work/zlib.zip")
    [ -n "$baseline" ] && commands+=("taskset -c 0-$((n - 1)) $baseline write $work/copies $work/baseline.zip")
    commands+=("cd $work/copies && taskset -c 0-$((n - 1)) pigz -6 -p $n -c ${files[*]} >$work/pigz6.zip")
    hyperfine --style basic -w 1 -r "$ROUNDS" --prepare "rm -f $work/ours.zip $work/zlib.zip $work/baseline.zip" "${commands[@]}"
  done
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
