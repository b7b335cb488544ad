#!/usr/bin/env bash
# An LZMA member of 300 MiB of zeros whose properties claim a 4 GiB
# dictionary: reading it must stay under 64 MiB of peak resident memory.
# Printed beside it: the same member with an honest 8 MiB claim, and 7-Zip
# testing both archives (`7zz t`), each measured by /usr/bin/time.
set -euo pipefail
build=$(realpath "$1")
bench="$build/bench/bench_lzma_memory"
work=$(mktemp -d "${TMPDIR:-/tmp}/bench_lzma_memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
limit_kib=$((64 * 1024))

"$bench" make "$work/claims_4g.zip" 300 4294967295
"$bench" make "$work/claims_8m.zip" 300 8388608

peak_kib() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1; }

echo
printf '%-44s %10s\n' "peak resident memory" "MiB"
for archive in claims_4g claims_8m; do
  ours=$(peak_kib "$bench" read "$work/$archive.zip")
  theirs=$(peak_kib 7zz t -bso0 -bsp0 "$work/$archive.zip")
  printf '%-44s %10d\n' "mod_merger reader, $archive.zip" $((ours / 1024)) "7zz t, $archive.zip" $((theirs / 1024))
  [ "$archive" = claims_4g ] && claimed_4g=$ours
done
"$bench" read "$work/claims_4g.zip"

echo
if [ "$claimed_4g" -lt "$limit_kib" ]; then
  echo "memory verdict: PASS ($((claimed_4g / 1024)) MiB, limit 64 MiB)"
else
  echo "memory verdict: FAIL ($((claimed_4g / 1024)) MiB, limit 64 MiB)"
  exit 1
fi
