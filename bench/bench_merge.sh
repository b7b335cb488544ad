#!/usr/bin/env bash
# Whole merges and step 1 on many CPUs, with the build folder as $1:
#  1. four large mods (make_mods.py four: about 800 MB, 1.3 GB unpacked,
#     3,049 files, one shared path), the whole program against the pipeline
#     `7zz x` of every mod then `7zz a -tzip -mx=5 -mmt=on` of the result:
#     at most 0.8 times its time, peak resident memory under 96 MiB;
#  2. sixty small mods (make_mods.py sixty) with 16 questions answered from
#     standard input, against python_pipeline.py (Python's zipfile unpacking
#     the same mods and writing one Deflate ZIP): at most 0.25 times its time;
#  3. step 1 alone on the four mods with 1, 2, 4, 8 and all workers.
# Every time is the fastest of several runs, ours and the peers' taken in
# turn, so that a passing load weighs on both.
set -euo pipefail
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
exe=$build/mod_merger
bench=$build/bench/collection_bench
[ -x "$bench" ] || bench=$(find "$build" -name collection_bench -type f -perm -u+x | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
fastest() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a ? b : a) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "PASS" : "FAIL") }'; }

# A program folder: a copy of the program beside the generated folders.
stage() {  # stage SET FOLDER
  python3 "$here/make_mods.py" "$1" "$2"
  cp "$exe" "$2/mod_merger"
}

# One run of the program, answering from $2; prints its seconds and leaves
# its peak resident memory in KiB in $work/peak.
run_program() {  # run_program FOLDER ANSWERS
  rm -rf "$1/OUTPUT_Merged_Mod"
  local start
  start=$(now)
  /usr/bin/time -f "%M" -o "$work/peak" "$1/mod_merger" <"$2" >"$work/run.txt"
  since "$start"
  grep -q "=== Utility finished successfully! ===" "$work/run.txt" || { echo "the merge failed:" >&2; cat "$work/run.txt" >&2; exit 1; }
}

echo "load before: $(uptime)"
echo "--- Four large mods: whole program against 7zz x + 7zz a -tzip -mx=5 -mmt=on ---"
four=$work/four
stage four "$four"
echo "mods: $(du -sh --apparent-size "$four/02_Put_Mods_Here" | cut -f1), $(ls "$four/02_Put_Mods_Here" | wc -l) items"
printf '1\n\n' >"$work/four_answers"
ours="" peers="" peak_kib=0
for round in 1 2 3; do
  seconds=$(run_program "$four" "$work/four_answers")
  peak_kib=$(awk -v a="$peak_kib" -v b="$(cat "$work/peak")" 'BEGIN { print (b > a ? b : a) }')
  ours=$(fastest "$ours" "$seconds")
  rm -rf "$work/pipe" && mkdir -p "$work/pipe/unpacked"
  start=$(now)
  for mod in "$four/02_Put_Mods_Here"/*; do 7zz x -y -bso0 -bsp0 -o"$work/pipe/unpacked" "$mod" >/dev/null; done
  (cd "$work/pipe/unpacked" && 7zz a -bso0 -bsp0 -tzip -mx=5 -mmt=on ../merged.zip . >/dev/null)
  pipeline=$(since "$start")
  peers=$(fastest "$peers" "$pipeline")
  echo "  round $round: mod_merger ${seconds} s (data3.pak $(stat -c %s "$four/OUTPUT_Merged_Mod/data3.pak") bytes), 7-Zip pipeline ${pipeline} s (merged.zip $(stat -c %s "$work/pipe/merged.zip") bytes)"
done
rm -rf "$work/pipe"
r=$(ratio "$ours" "$peers")
peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
echo "fastest: mod_merger ${ours} s, 7-Zip pipeline ${peers} s, ratio ${r} (limit 0.8): $(verdict "$r" 0.8)"
echo "peak resident memory of mod_merger: ${peak_mib} MiB (limit 96 MiB): $(awk -v k="$peak_kib" 'BEGIN { print (k < 96 * 1024 ? "PASS" : "FAIL") }')"

echo "--- Step 1 alone on the four mods, by workers ---"
all=$(nproc)
printf '%8s %10s %10s %12s\n' workers seconds speed-up "peak MiB"
one=""
for workers in 1 2 4 8 "$all"; do
  best=""
  for round in 1 2; do
    line=$(/usr/bin/time -f "%M" -o "$work/peak" "$bench" "$four" "$workers")
    best=$(fastest "$best" "$(sed -E 's/^([0-9.]+) s.*/\1/' <<<"$line")")
  done
  [ -n "$one" ] || one=$best
  printf '%8s %10s %10s %12s\n' "$workers" "$best" "$(ratio "$one" "$best")" \
    "$(awk -v k="$(cat "$work/peak")" 'BEGIN { printf "%.1f", k / 1024 }')"
done
rm -rf "$four"

echo "--- Sixty small mods with 16 questions: whole program against Python's zipfile ---"
sixty=$work/sixty
stage sixty "$sixty"
{ for _ in $(seq 16); do echo 1; done; echo; } >"$work/sixty_answers"
ours="" peers=""
for round in 1 2 3 4 5; do
  seconds=$(run_program "$sixty" "$work/sixty_answers")
  [ "$(grep -c 'Enter the number of the desired option' "$work/run.txt")" -eq 16 ] || { echo "not 16 questions" >&2; exit 1; }
  ours=$(fastest "$ours" "$seconds")
  mkdir -p "$work/python"
  start=$(now)
  python3 "$here/python_pipeline.py" "$sixty/02_Put_Mods_Here" "$work/python"
  peers=$(fastest "$peers" "$(since "$start")")
done
r=$(ratio "$ours" "$peers")
echo "fastest of five: mod_merger ${ours} s, Python zipfile pipeline ${peers} s, ratio ${r} (limit 0.25): $(verdict "$r" 0.25)"
echo "load after: $(uptime)"
