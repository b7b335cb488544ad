#!/usr/bin/env bash
# Whole merges against their peers, with the build folder as $1 and the parts
# to run after it (all of them, in this order, when none is named):
#   heavy    four large mods (make_mods.py four: about 800 MB, 1.3 GB
#            unpacked, 3,049 files, one question) against the 7-Zip pipeline
#            (seven_zip_pipeline.sh: `7zz x` of every mod, then
#            `7zz a -tzip -mx=5 -mmt=on`): at most 0.4 times its time, peak
#            resident memory under 96 MiB; with the CPU timeline of the
#            program's fastest run (CPUs busy per phase and second by second);
#   workers  step 1 alone on the four mods with 1, 2, 4, 8 and all workers;
#   sixty    sixty small mods (make_mods.py sixty) with 16 questions answered
#            from standard input, against python_pipeline.py (Python's
#            zipfile unpacking the same mods and writing one Deflate ZIP): at
#            most 0.2 times its time;
#   wide     one ZIP mod of 100,000 tiny members (make_mods.py wide) against
#            the 7-Zip pipeline: at most 0.5 times its time, peak under
#            96 MiB, with the phases of the fastest run; beside it, on all
#            CPUs, a scale table of one member, 10,000 members, 100,000
#            members and 1,000 mods of one member each, with the time and
#            memory per member above the one-member run;
#   base     a data0.pak of 30,001 members with two tiny mods (make_mods.py
#            bigbase) against `unzip -p` of the script from it: at most 2.5
#            times its time; with MOD_MERGER_STATIC_EXE set, the released
#            executable in the same race after the build's.
# Every part runs on all CPUs and, when there are more than eight, again
# under `taskset -c 0-7`. The program and its peer are run in turn, several
# rounds, so that a passing load weighs on both; a ratio compares the
# fastest runs, the medians are printed beside them. Each verdict is printed
# where it is measured and all of them again at the end. ROUNDS, when set,
# is the number of rounds of every race (by default 2 for heavy and wide, 5
# for sixty, 15 for base).
#   [ROUNDS=N] bash bench/bench_merge.sh BUILD [heavy] [workers] [sixty] [wide] [base]
set -euo pipefail
build=$(realpath "$1")
shift
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(heavy workers sixty wide base)
for part in "${parts[@]}"; do
  case "$part" in
    heavy | workers | sixty | wide | base) ;;
    *) echo "unknown part '$part'; the parts are: heavy workers sixty wide base" >&2; exit 2 ;;
  esac
done
here=$(dirname "$(realpath "$0")")
exe=$build/mod_merger
bench=$build/bench/collection_bench
[ -x "$bench" ] || bench=$(find "$build" -name collection_bench -type f -perm -u+x | head -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu_sets=(all)
[ "$(nproc)" -le 8 ] || cpu_sets+=(0-7)
member=scripts/player/player_variables.scr
MIB=1024

# --- Arithmetic and verdicts ---
fastest() { sort -g "$1" | head -1; }
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }
# verdict NAME VALUE LIMIT [below]: PASS when VALUE is at most LIMIT (with
# "below": under it); prints it and keeps it for the summary.
verdict() {
  local result
  result=$(awk -v v="$2" -v limit="$3" -v below="${4:-}" \
    'BEGIN { print ((below ? v < limit : v <= limit) ? "PASS" : "FAIL") }')
  echo "$result  $1" >>"$work/verdicts"
  echo "$result"
}
cpus_label() { [ "$1" = all ] && echo "all $(nproc) CPUs" || echo "taskset -c $1 ($(taskset -c "$1" nproc) CPUs)"; }
pinned() {  # pinned CPUS COMMAND...
  local cpus=$1
  shift
  if [ "$cpus" = all ]; then "$@"; else taskset -c "$cpus" "$@"; fi
}

# --- Runs ---
# measure CPUS [measure.py options] -- COMMAND...: one timed run, which must
# succeed; sets $seconds and $peak_kib.
measure() {
  local cpus=$1 result
  shift
  result=$(pinned "$cpus" python3 "$here/measure.py" "$@")
  read -r seconds peak_kib <<<"$result"
}

# run_program CPUS FOLDER ANSWERS [measure.py options]: one run of the
# program in FOLDER, answering from ANSWERS, its output in $work/run.txt.
run_program() {
  local cpus=$1 folder=$2 answers=$3
  shift 3
  rm -rf "$folder/OUTPUT_Merged_Mod"
  measure "$cpus" --stdin "$answers" --stdout "$work/run.txt" "$@" -- "$folder/mod_merger"
  grep -q "=== Utility finished successfully! ===" "$work/run.txt" ||
    { echo "the merge failed:" >&2; cat "$work/run.txt" >&2; exit 1; }
}

# A program folder: the generated folders and a copy of the program, made
# once per run of this script.
stage() {  # stage FOLDER SET [COUNT]
  local folder=$1
  shift
  [ -d "$folder" ] && return
  python3 "$here/make_mods.py" "$@" "$folder"
  cp "$exe" "$folder/mod_merger"
}
answers() {  # answers FILE QUESTIONS: answer 1 to each, then Enter at the end
  local question
  { for ((question = 0; question < $2; question++)); do echo 1; done; echo; } >"$1"
}

# phase_walls TIMELINE: the wall seconds of each phase, on one line.
phase_walls() {
  awk '$1 == "whole" { exit } NR > 1 {
    printf "%s%s %s", (n++ ? ", " : ""), ($1 == "step" ? $1 " " $2 : $1), ($1 == "step" ? $3 : $2)
  }' "$1"
}

# race CPUS ROUNDS FOLDER ANSWERS PEER...: the program in FOLDER and the PEER
# command in turn, ROUNDS times, each round printed. Leaves every time in
# $work/ours and $work/peers, the largest peak in $race_peak_kib, and the
# timeline of the program's fastest run in $work/timeline; TIMELINE_OPTIONS
# (e.g. "--strip") add to it. ROUND_CHECK, when set, is a function run after
# each of the program's runs; PEER_CLEAN one run after each of the peer's,
# outside the time. With PLAIN_TIMES set, the program's runs are timed as
# the peer's are, their output straight into a file: following the output
# for the timeline costs a run some 2 ms (unzip -p too: 7 ms plain, 9 ms
# followed), which weighs on a race of milliseconds. No timeline is kept then.
race() {
  local cpus=$1 rounds=${ROUNDS:-$2} folder=$3 answers=$4 round best=""
  shift 4
  : >"$work/ours"
  : >"$work/peers"
  race_peak_kib=0
  for ((round = 1; round <= rounds; round++)); do
    if [ -n "${PLAIN_TIMES:-}" ]; then
      run_program "$cpus" "$folder" "$answers"
      echo "phases not followed" >"$work/timeline.now"
    else
      run_program "$cpus" "$folder" "$answers" --timeline "$work/timeline.now" ${TIMELINE_OPTIONS:-}
    fi
    [ -z "${ROUND_CHECK:-}" ] || "$ROUND_CHECK"
    local ours=$seconds ours_kib=$peak_kib phases
    echo "$ours" >>"$work/ours"
    race_peak_kib=$(larger "$race_peak_kib" "$peak_kib")
    phases=$(phase_walls "$work/timeline.now")
    if [ -z "$best" ] || awk -v a="$ours" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$ours
      mv "$work/timeline.now" "$work/timeline"
    fi
    measure "$cpus" -- "$@"
    echo "$seconds" >>"$work/peers"
    [ -z "${PEER_CLEAN:-}" ] || "$PEER_CLEAN"
    rm -f "$work/timeline.now"
    [ "$rounds" -gt 3 ] || echo "  round $round: mod_merger ${ours} s ($(mib "$ours_kib") MiB; $phases), peer ${seconds} s"
  done
}

# race_summary PEER_NAME LIMIT LABEL: the fastest and median times of the last
# race, their ratio and its verdict; sets $ratio.
race_summary() {
  local ours peers
  ours=$(fastest "$work/ours")
  peers=$(fastest "$work/peers")
  ratio=$(ratio "$ours" "$peers")
  echo "fastest of $(wc -l <"$work/ours"): mod_merger ${ours} s (median $(median "$work/ours")), $1 ${peers} s (median $(median "$work/peers"))"
  echo "ratio ${ratio} (limit $2): $(verdict "$3: ratio $ratio, limit $2" "$ratio" "$2")"
}

peak_summary() {  # peak_summary LABEL: the largest peak of the last race against 96 MiB
  echo "peak resident memory of mod_merger: $(mib "$race_peak_kib") MiB (limit 96 MiB):" \
    "$(verdict "$1: peak $(mib "$race_peak_kib") MiB, limit 96 MiB" "$race_peak_kib" $((96 * MIB)) below)"
}

# --- The parts ---
four=$work/four

heavy() {
  stage "$four" four
  echo "mods: $(du -sh --apparent-size "$four/02_Put_Mods_Here" | cut -f1), $(ls "$four/02_Put_Mods_Here" | wc -l) items"
  answers "$work/four_answers" 1
  for cpus in "${cpu_sets[@]}"; do
    echo "--- heavy, $(cpus_label "$cpus"): four large mods, whole program against the 7-Zip pipeline ---"
    TIMELINE_OPTIONS=--strip PEER_CLEAN=clean_pipe race "$cpus" 2 "$four" "$work/four_answers" \
      bash "$here/seven_zip_pipeline.sh" "$four/02_Put_Mods_Here" "$work/pipe"
    echo "data3.pak $(stat -c %s "$four/OUTPUT_Merged_Mod/data3.pak") bytes, merged.zip $(cat "$work/merged_bytes") bytes"
    race_summary "7-Zip pipeline" 0.4 "heavy, $(cpus_label "$cpus")"
    peak_summary "heavy, $(cpus_label "$cpus")"
    echo "CPU timeline of mod_merger's fastest run, by the headings it printed:"
    sed 's/^/  /' "$work/timeline"
  done
}

workers() {
  stage "$four" four
  echo "--- workers: step 1 alone on the four mods, by workers ---"
  printf '%8s %10s %10s %12s\n' workers seconds speed-up "peak MiB"
  local one="" workers round line
  for workers in 1 2 4 8 "$(nproc)"; do
    : >"$work/step1"
    for round in 1 2; do
      line=$(/usr/bin/time -f "%M" -o "$work/peak" "$bench" "$four" "$workers")
      sed -E 's/^([0-9.]+) s.*/\1/' <<<"$line" >>"$work/step1"
    done
    local best
    best=$(fastest "$work/step1")
    [ -n "$one" ] || one=$best
    printf '%8s %10s %10s %12s\n' "$workers" "$best" "$(ratio "$one" "$best")" "$(mib "$(cat "$work/peak")")"
  done
}

sixty_questions() {
  [ "$(grep -c 'Enter the number of the desired option' "$work/run.txt")" -eq 16 ] ||
    { echo "not 16 questions" >&2; exit 1; }
}

sixty() {
  local sixty=$work/sixty
  stage "$sixty" sixty
  answers "$work/sixty_answers" 16
  for cpus in "${cpu_sets[@]}"; do
    echo "--- sixty, $(cpus_label "$cpus"): sixty small mods with 16 questions, whole program against Python's zipfile ---"
    mkdir -p "$work/python"
    ROUND_CHECK=sixty_questions race "$cpus" 5 "$sixty" "$work/sixty_answers" \
      python3 "$here/python_pipeline.py" "$sixty/02_Put_Mods_Here" "$work/python"
    rm -rf "$work/python"
    race_summary "Python zipfile pipeline" 0.2 "sixty, $(cpus_label "$cpus")"
  done
}

# After a run of the 7-Zip pipeline: its output's size kept, its files removed.
clean_pipe() {
  stat -c %s "$work/pipe/merged.zip" >"$work/merged_bytes"
  rm -rf "$work/pipe"
}

# wide_row CPUS LABEL FOLDER MEMBERS ROUNDS: one row of the scale table, the
# one-member row first (the others count per member above it).
wide_row() {
  local cpus=$1 label=$2 folder=$3 members=$4 rounds=$5 ours peak
  PEER_CLEAN=clean_pipe race "$cpus" "$rounds" "$folder" "$work/wide_answers" \
    bash "$here/seven_zip_pipeline.sh" "$folder/02_Put_Mods_Here" "$work/pipe" >/dev/null
  ours=$(fastest "$work/ours")
  peak=$race_peak_kib
  if [ "$members" -eq 1 ]; then
    one_seconds=$ours one_peak=$peak
  fi
  awk -v label="$label" -v n="$members" -v t="$ours" -v k="$peak" -v p="$(fastest "$work/peers")" \
    -v t1="$one_seconds" -v k1="$one_peak" 'BEGIN {
      per_t = n > 1 ? sprintf("%.1f", (t - t1) / (n - 1) * 1e6) : "-"
      per_k = n > 1 ? sprintf("%.2f", (k - k1) / (n - 1)) : "-"
      printf "%-28s %8d %9.3f %9.1f %9.3f %6.2f %10s %10s\n", label, n, t, k / 1024, p, (p > 0 ? t / p : 0), per_t, per_k
    }' >>"$work/scale"
}

wide() {
  stage "$work/wide100000" wide 100000
  stage "$work/wide10000" wide 10000
  stage "$work/wide1" wide 1
  stage "$work/many1000" many 1000
  answers "$work/wide_answers" 0
  for cpus in "${cpu_sets[@]}"; do
    echo "--- wide, $(cpus_label "$cpus"): one ZIP mod of 100,000 tiny members, whole program against the 7-Zip pipeline ---"
    PEER_CLEAN=clean_pipe race "$cpus" 2 "$work/wide100000" "$work/wide_answers" \
      bash "$here/seven_zip_pipeline.sh" "$work/wide100000/02_Put_Mods_Here" "$work/pipe"
    race_summary "7-Zip pipeline" 0.5 "wide, $(cpus_label "$cpus")"
    peak_summary "wide, $(cpus_label "$cpus")"
    echo "CPU timeline of mod_merger's fastest run, by the headings it printed:"
    sed 's/^/  /' "$work/timeline"
    [ "$cpus" = all ] || continue
    local wide_seconds wide_peak wide_peer
    wide_seconds=$(fastest "$work/ours") wide_peak=$race_peak_kib wide_peer=$(fastest "$work/peers")
    echo "scale, $(cpus_label "$cpus") (fastest of ${ROUNDS:-2}; per member: above the one-member run):"
    printf '%-28s %8s %9s %9s %9s %6s %10s %10s\n' form members "ours s" "peak MiB" "7-Zip s" ratio "us/member" "KiB/member" >"$work/scale"
    wide_row "$cpus" "one mod, 1 member" "$work/wide1" 1 2
    wide_row "$cpus" "one mod, 10,000 members" "$work/wide10000" 10000 2
    awk -v t="$wide_seconds" -v k="$wide_peak" -v p="$wide_peer" -v t1="$one_seconds" -v k1="$one_peak" 'BEGIN {
      n = 100000
      printf "%-28s %8d %9.3f %9.1f %9.3f %6.2f %10.1f %10.2f\n", "one mod, 100,000 members", n, t, k / 1024, p,
        (p > 0 ? t / p : 0), (t - t1) / (n - 1) * 1e6, (k - k1) / (n - 1)
    }' >>"$work/scale"
    wide_row "$cpus" "1,000 mods of 1 member" "$work/many1000" 1000 2
    sed 's/^/  /' "$work/scale"
  done
}

base() {
  local base=$work/bigbase
  stage "$base" bigbase
  answers "$work/base_answers" 0
  echo "data0.pak: $(stat -c %s "$base/01_Original_Game_File/data0.pak") bytes, $(unzip -Z1 "$base/01_Original_Game_File/data0.pak" | wc -l) members"
  for cpus in "${cpu_sets[@]}"; do
    echo "--- base, $(cpus_label "$cpus"): data0.pak of 30,001 members and two tiny mods, whole program against unzip -p of the script ---"
    PLAIN_TIMES=1 race "$cpus" 15 "$base" "$work/base_answers" unzip -p "$base/01_Original_Game_File/data0.pak" "$member"
    race_summary "unzip -p" 2.5 "base, $(cpus_label "$cpus")"
    echo "peak resident memory of mod_merger: $(mib "$race_peak_kib") MiB"
    base_released "$base" "$cpus"
  done
}

# The same race with the released executable (MOD_MERGER_STATIC_EXE, which
# dev.sh bench sets): fully static, it maps no shared libraries at start,
# which in a run this short is a sizeable part of the time.
base_released() {
  local base=$1 cpus=$2
  [ -n "${MOD_MERGER_STATIC_EXE:-}" ] || return 0
  echo "--- base, $(cpus_label "$cpus"), the released executable: the same race ---"
  cp "$MOD_MERGER_STATIC_EXE" "$base/mod_merger"
  PLAIN_TIMES=1 race "$cpus" 15 "$base" "$work/base_answers" unzip -p "$base/01_Original_Game_File/data0.pak" "$member"
  race_summary "unzip -p" 2.5 "base, $(cpus_label "$cpus"), released executable"
  cp "$exe" "$base/mod_merger"
}

echo "load before: $(uptime)"
: >"$work/verdicts"
for ((part_index = 0; part_index < ${#parts[@]}; part_index++)); do
  echo "=== ${parts[part_index]} (load average $(cut -d' ' -f1-3 /proc/loadavg)) ==="
  "${parts[part_index]}"
  # The four mods stay while a later part uses them; the other parts' folders
  # are their own.
  case " ${parts[*]:part_index+1} " in
    *" heavy "* | *" workers "*) find "$work" -mindepth 1 -maxdepth 1 -type d ! -name four -exec rm -rf {} + ;;
    *) find "$work" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} + ;;
  esac
done
echo "load after: $(uptime)"
if [ -s "$work/verdicts" ]; then
  echo "--- verdicts ---"
  cat "$work/verdicts"
fi
