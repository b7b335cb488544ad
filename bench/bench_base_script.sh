#!/usr/bin/env bash
# Reading the base script out of a data0.pak of about 2 GB with 30,000
# members: the bytes read must stay within the central directory (twice), the
# member and 64 KiB, and the time within 1.5 times that of `unzip -p`
# fetching the same member. The container is made here and removed after.
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/bench_base_script"
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_base_script.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Making the container in $work ..."
layout=$("$bench" make "$work")
echo "$layout"
value() { awk -v key="$1" '$1 == key { print $2 }' <<<"$layout"; }
pak="$work/01_Original_Game_File/data0.pak"
member="scripts/player/player_variables.scr"

echo
"$bench" read "$work" "$(value directory_bytes)" "$(value script_bytes)" || bytes_failed=1

# Both fetch the same member from the page cache; hyperfine stops if either fails.
echo
hyperfine -N --warmup 5 --runs 40 --export-csv "$work/times.csv" \
  -n mod_merger_load "$bench load $work" \
  -n unzip_p "unzip -p $pak $member"

awk -F, 'NR > 1 { mean[$1] = $2 } END {
  ours = mean["mod_merger_load"]; theirs = mean["unzip_p"]; ratio = ours / theirs
  printf "\nmean time: load %.2f ms, unzip -p %.2f ms, ratio %.2f (limit 1.50)\n", ours * 1000, theirs * 1000, ratio
  printf "time verdict: %s\n", ratio <= 1.5 ? "PASS" : "FAIL"
  exit ratio <= 1.5 ? 0 : 1
}' "$work/times.csv" || time_failed=1

[ -z "${bytes_failed:-}" ] && [ -z "${time_failed:-}" ]
