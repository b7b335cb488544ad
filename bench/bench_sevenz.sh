#!/usr/bin/env bash
# Decoding a solid 7z archive of texture-like data (half noise, a quarter
# low-entropy values, a quarter repeated rows; SIZE_MIB MiB, 300 by
# default), packed by `7zz a -mx=5 -mmt=on` on every CPU so that its LZMA2
# stream has several blocks: the program's reader on one thread (its parts
# one after another, and copy_to in listing order), and its parts on 8
# threads and on every CPU, beside `7zz t` on as many and libarchive on
# one, each the fastest of ROUNDS runs (3 by default) and its peak
# resident memory. Prints the figures and the ratios; no limit is enforced.
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/bench_sevenz_decode"
size_mib=${SIZE_MIB:-300}
rounds=${ROUNDS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_sevenz.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpus=$(nproc)

"$bench" make "$work/data" "$size_mib"
(cd "$work/data" && 7zz a -bso0 -bsp0 -mx=5 -mmt=on "$work/mod.7z" . >/dev/null)
"$bench" parts "$work/mod.7z" 1 | head -n1
7zz l -slt "$work/mod.7z" | sed -n 's/^Method = /method: /p' | head -n1

fastest() {  # fastest COMMAND...: the fastest wall time of ROUNDS runs, in seconds
  hyperfine --runs "$rounds" --export-json "$work/run.json" --style none "$(printf '%q ' "$@")" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.3f" % min(json.load(open(sys.argv[1]))["results"][0]["times"]))' "$work/run.json"
}
peak_mib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1 | awk '{printf "%d", $1 / 1024}'; }

declare -A seconds
row() {  # row LABEL COMMAND...
  local label=$1
  shift
  seconds[$label]=$(fastest "$@")
  printf '%-36s %8s s %8s MB/s %6s MiB\n' "$label" "${seconds[$label]}" \
    "$(python3 -c "print('%.0f' % ($size_mib * 1048576 / 1e6 / ${seconds[$label]}))")" "$(peak_mib "$@")"
}

echo
printf '%-36s %10s %13s %10s\n' "decoding $size_mib MiB" "wall" "speed" "peak"
row "7zz t -mmt=1" 7zz t -bso0 -bsp0 -mmt=1 "$work/mod.7z"
row "mod_merger parts, 1 thread" "$bench" parts "$work/mod.7z" 1
row "mod_merger copy_to in order" "$bench" sequential "$work/mod.7z"
row "libarchive, 1 thread" "$bench" libarchive "$work/mod.7z"
row "7zz t -mmt=8" 7zz t -bso0 -bsp0 -mmt=8 "$work/mod.7z"
row "mod_merger parts, 8 threads" "$bench" parts "$work/mod.7z" 8
row "7zz t -mmt=$cpus" 7zz t -bso0 -bsp0 -mmt="$cpus" "$work/mod.7z"
row "mod_merger parts, $cpus threads" "$bench" parts "$work/mod.7z" "$cpus"

ratio() { python3 -c "print('%.2fx' % ($1 / $2))"; }
echo
echo "one thread:  mod_merger $(ratio "${seconds["mod_merger parts, 1 thread"]}" "${seconds["7zz t -mmt=1"]}") of 7zz t -mmt=1"
echo "8 threads:   mod_merger $(ratio "${seconds["mod_merger parts, 8 threads"]}" "${seconds["7zz t -mmt=8"]}") of 7zz t -mmt=8"
echo "$cpus threads:  mod_merger $(ratio "${seconds["mod_merger parts, $cpus threads"]}" "${seconds["7zz t -mmt=$cpus"]}") of 7zz t -mmt=$cpus"
