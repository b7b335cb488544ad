#!/usr/bin/env bash
# Whole merges against their peers, with the build folder as $1 and the parts
# to run after it (all of them, in this order, when none is named):
#   heavy    four large mods (make_mods.py four: about 950 MiB, 1.5 GiB
#            unpacked, 1,090 files, one question), one of them a solid 7z of
#            352 MiB of DDS-like textures that 7-Zip cut into several LZMA2
#            blocks (lzma2_blocks.py checks and counts them), against the
#            7-Zip pipeline (seven_zip_pipeline.sh: `7zz x` of every mod,
#            then `7zz a -tzip -mx=5 -mmt=on`): at most 0.3 times its time;
#            the peak resident memory beside 96 MiB and, for the verdict,
#            beside 96 MiB plus one dictionary for every decoder beyond the
#            first that may run at once (one per block of the 7z, at most one
#            per CPU); with the CPU timeline of the program's fastest run
#            (CPUs busy per phase and second by second). Then the 7z alone:
#            step 1 of the program on a folder holding only that mod against
#            `7zz t -mmt=8` of it, at most 1.0 times its time;
#   workers  step 1 alone on the four mods with 1, 2, 4, 8 and all workers;
#   sixty    sixty small mods (make_mods.py sixty) with 16 questions answered
#            from standard input, against python_pipeline.py (Python's
#            zipfile unpacking the same mods and writing one Deflate ZIP): at
#            most 0.2 times its time;
#   wide     one ZIP mod of 100,000 tiny members (make_mods.py wide) against
#            the 7-Zip pipeline: at most 0.12 times its time, peak under
#            96 MiB, with the phases of the fastest run; beside it, on all
#            CPUs, a scale table of one ZIP of 1, 10,000, 100,000, 300,000
#            and 1,000,000 tiny members and of 1,000 mods of one member each,
#            with the time and memory per member above the one-member run:
#            the peak under 96 MiB at 300,000 members and under 256 MiB at
#            1,000,000, whose memory per member must be at most 250 bytes
#            (there the 7-Zip pipeline, which takes minutes, is left out);
#   base     a data0.pak of 30,001 members with two tiny mods (make_mods.py
#            bigbase) against `unzip -p` of the script from it: at most 2.5
#            times its time with the released executable
#            (MOD_MERGER_STATIC_EXE, which dev.sh bench sets, raced after the
#            build's, whose ratio is printed beside it), or the build's
#            without one.
# Every part runs on all CPUs and, when there are more than eight, again
# under `taskset -c 0-7`. The program and its peer are run in turn, several
# rounds, so that a passing load weighs on both; every run, the program's
# and the peer's, ends with a sync inside its time (measure.py --sync), so
# that neither leaves the writing of its files to the page cache. A ratio
# compares the fastest runs, the medians are printed beside them. Each
# verdict is printed where it is measured and all of them again at the end.
# ROUNDS, when set, is the number of rounds of every race (by default 2 for
# heavy and wide, 1 for the two largest rows of the scale table, 5 for
# sixty, 15 for base).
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
# measure CPUS [measure.py options] -- COMMAND...: one timed run ending in a
# sync, which must succeed; sets $seconds and $peak_kib.
measure() {
  local cpus=$1 result
  shift
  result=$(pinned "$cpus" python3 "$here/measure.py" --sync "$@")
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

# phases TIMELINE: the wall seconds and CPUs busy of each phase, on one line.
phases() {
  awk '$1 == "whole" { exit } NR > 1 {
    step = $1 == "step"
    printf "%s%s %s s at %s CPUs", (n++ ? ", " : ""), (step ? $1 " " $2 : $1), $(2 + step), $(4 + step)
  }' "$1"
}

phase_wall() {  # phase_wall TIMELINE PHASE: the wall seconds of PHASE ("step 1", "sync")
  awk -v phase="$2" '$1 " " $2 == phase { print $3; exit } $1 == phase { print $2; exit }' "$1"
}

# program_round CPUS FOLDER ANSWERS: one of the race's runs of the program.
# Adds its time (with RACE_PHASE set, that phase's from the timeline) to
# $work/ours, keeps the timeline of the fastest run in $work/timeline and
# says how it went in $round_line.
program_round() {
  local cpus=$1 folder=$2 answers=$3 ours walls
  if [ -n "${PLAIN_TIMES:-}" ]; then
    run_program "$cpus" "$folder" "$answers"
    echo "phases not followed" >"$work/timeline.now"
  else
    run_program "$cpus" "$folder" "$answers" --timeline "$work/timeline.now" ${TIMELINE_OPTIONS:-}
  fi
  [ -z "${ROUND_CHECK:-}" ] || "$ROUND_CHECK"
  ours=$seconds
  [ -z "${RACE_PHASE:-}" ] || ours=$(phase_wall "$work/timeline.now" "$RACE_PHASE")
  race_peak_kib=$(larger "$race_peak_kib" "$peak_kib")
  walls=$(phases "$work/timeline.now")
  round_line="mod_merger ${RACE_PHASE:+$RACE_PHASE }${ours} s ($(mib "$peak_kib") MiB${walls:+; $walls})"
  if [ ! -s "$work/ours" ] || awk -v a="$ours" -v b="$(fastest "$work/ours")" 'BEGIN { exit !(a < b) }'; then
    mv "$work/timeline.now" "$work/timeline"
  fi
  rm -f "$work/timeline.now"
  echo "$ours" >>"$work/ours"
}

# race CPUS ROUNDS FOLDER ANSWERS [PEER...]: the program in FOLDER and the
# PEER command in turn, ROUNDS times, each round printed. Leaves every time in
# $work/ours and $work/peers, the largest peak in $race_peak_kib, and the
# timeline of the program's fastest run in $work/timeline; TIMELINE_OPTIONS
# (e.g. "--strip") add to it. ROUND_CHECK, when set, is a function run after
# each of the program's runs; PEER_CLEAN one run after each of the peer's,
# outside the time. With PLAIN_TIMES set, the program's runs are timed as
# the peer's are, their output straight into a file: following the output
# for the timeline costs a run some 2 ms (unzip -p too: 7 ms plain, 9 ms
# followed), which weighs on a race of milliseconds. No timeline is kept then.
race() {
  local cpus=$1 rounds=${ROUNDS:-$2} folder=$3 answers=$4 round peer
  shift 4
  : >"$work/ours"
  : >"$work/peers"
  race_peak_kib=0
  for ((round = 1; round <= rounds; round++)); do
    program_round "$cpus" "$folder" "$answers"
    peer=-
    if [ $# -gt 0 ]; then
      measure "$cpus" -- "$@"
      echo "$seconds" >>"$work/peers"
      peer="$seconds s"
      [ -z "${PEER_CLEAN:-}" ] || "$PEER_CLEAN"
    fi
    [ "$rounds" -gt 3 ] || echo "  round $round: $round_line, peer $peer"
  done
}

# race_figures PEER_NAME: the fastest and median times of the last race;
# sets $ratio, the program's fastest time over the peer's.
race_figures() {
  local ours peers
  ours=$(fastest "$work/ours")
  peers=$(fastest "$work/peers")
  ratio=$(ratio "$ours" "$peers")
  echo "fastest of $(wc -l <"$work/ours"): mod_merger ${RACE_PHASE:+$RACE_PHASE }${ours} s" \
    "(median $(median "$work/ours")), $1 ${peers} s (median $(median "$work/peers"))"
}

# race_summary PEER_NAME LIMIT LABEL: race_figures, and the ratio's verdict.
race_summary() {
  race_figures "$1"
  echo "ratio ${ratio} (limit $2): $(verdict "$3: ratio $ratio, limit $2" "$ratio" "$2")"
}

peak_summary() {  # peak_summary LABEL: the largest peak of the last race against 96 MiB
  echo "peak resident memory of mod_merger: $(mib "$race_peak_kib") MiB (limit 96 MiB):" \
    "$(verdict "$1: peak $(mib "$race_peak_kib") MiB, limit 96 MiB" "$race_peak_kib" $((96 * MIB)) below)"
}

# --- The parts ---
four=$work/four
solid=Textures_Solid.7z

# check_solid: the blocks of the four mods' solid 7z, printed; sets
# $solid_blocks and $solid_dictionary_mib.
check_solid() {
  local report
  report=$(python3 "$here/lzma2_blocks.py" "$four/02_Put_Mods_Here/$solid") ||
    { echo "$report"; echo "$solid is not one LZMA2 folder in several blocks" >&2; exit 1; }
  echo "$solid: $(stat -c %s "$four/02_Put_Mods_Here/$solid") bytes"
  sed 's/^/  /' <<<"$report"
  read -r solid_blocks solid_dictionary_mib < <(awk '/^folder 1:/ {
    for (i = 1; i < NF; i++) { if ($i == "dictionary") d = $(i + 1); if ($(i + 1) == "blocks") b = $i }
    print b, d }' <<<"$report")
}

# heavy_peak CPUS LABEL: the last race's peak beside 96 MiB and, for the
# verdict, beside 96 MiB plus a dictionary for every decoder beyond the
# first that may have run at once: one per block of the 7z, at most one per
# CPU (the program does not say how many ran).
heavy_peak() {
  local cpus decoders limit_kib
  cpus=$(pinned "$1" nproc)
  decoders=$((solid_blocks < cpus ? solid_blocks : cpus))
  limit_kib=$(awk -v d="$solid_dictionary_mib" -v k="$decoders" 'BEGIN { print (96 + (k - 1) * d) * 1024 }')
  echo "peak resident memory of mod_merger: $(mib "$race_peak_kib") MiB;" \
    "$(awk -v k="$race_peak_kib" 'BEGIN { print (k < 96 * 1024 ? "under" : "over") }') 96 MiB"
  echo "limit for $decoders decoders at once (the 7z's $solid_blocks blocks, $cpus CPUs): 96 MiB +" \
    "$((decoders - 1)) x $solid_dictionary_mib MiB = $(mib "$limit_kib") MiB:" \
    "$(verdict "$2: peak $(mib "$race_peak_kib") MiB, limit $(mib "$limit_kib") MiB" "$race_peak_kib" "$limit_kib" below)"
}

heavy() {
  stage "$four" four
  echo "mods: $(du -sh --apparent-size "$four/02_Put_Mods_Here" | cut -f1), $(ls "$four/02_Put_Mods_Here" | wc -l) items"
  check_solid
  answers "$work/four_answers" 1
  for cpus in "${cpu_sets[@]}"; do
    echo "--- heavy, $(cpus_label "$cpus"): four large mods, whole program against the 7-Zip pipeline ---"
    TIMELINE_OPTIONS=--strip PEER_CLEAN=clean_pipe race "$cpus" 2 "$four" "$work/four_answers" \
      bash "$here/seven_zip_pipeline.sh" "$four/02_Put_Mods_Here" "$work/pipe"
    echo "data3.pak $(stat -c %s "$four/OUTPUT_Merged_Mod/data3.pak") bytes, merged.zip $(cat "$work/merged_bytes") bytes"
    race_summary "7-Zip pipeline" 0.3 "heavy, $(cpus_label "$cpus")"
    heavy_peak "$cpus" "heavy, $(cpus_label "$cpus")"
    echo "CPU timeline of mod_merger's fastest run, by the headings it printed:"
    sed 's/^/  /' "$work/timeline"
    solid_alone "$cpus"
  done
}

# solid_alone CPUS: the solid 7z alone, step 1 of the program on a folder
# holding only that mod against `7zz t -mmt=8` of the same archive.
solid_alone() {
  local cpus=$1 folder=$work/solid archive
  archive=$folder/02_Put_Mods_Here/$solid
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder/02_Put_Mods_Here"
    cp -r "$four/01_Original_Game_File" "$folder/"
    ln "$four/02_Put_Mods_Here/$solid" "$archive"
    cp "$exe" "$folder/mod_merger"
    answers "$work/solid_answers" 0
  fi
  echo "--- heavy's 7z alone, $(cpus_label "$cpus"): step 1 of mod_merger against 7zz t -mmt=8 ---"
  RACE_PHASE="step 1" race "$cpus" 2 "$folder" "$work/solid_answers" 7zz t -mmt=8 -bso0 -bsp0 "$archive"
  RACE_PHASE="step 1" race_summary "7zz t -mmt=8" 1.0 "heavy's 7z alone, $(cpus_label "$cpus")"
  echo "CPU timeline of mod_merger's fastest run:"
  sed 's/^/  /' "$work/timeline"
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

# wide_row CPUS LABEL FOLDER MEMBERS ROUNDS [peer]: one row of the scale
# table, the one-member row first (the others count per member above it);
# with "peer" the 7-Zip pipeline races the program. Sets $row_peak_kib and
# $row_bytes (memory per member).
wide_row() {
  local cpus=$1 label=$2 folder=$3 members=$4 rounds=$5 peer=()
  [ -z "${6:-}" ] || peer=(bash "$here/seven_zip_pipeline.sh" "$folder/02_Put_Mods_Here" "$work/pipe")
  PEER_CLEAN=clean_pipe race "$cpus" "$rounds" "$folder" "$work/wide_answers" "${peer[@]}" >/dev/null
  scale_row "$label" "$members" "$(fastest "$work/ours")" "$race_peak_kib" "$(fastest "$work/peers")"
}

# scale_row LABEL MEMBERS SECONDS PEAK_KIB PEER_SECONDS: one row into
# $work/scale; sets $row_peak_kib and $row_bytes.
scale_row() {
  local n=$2
  if [ "$n" -eq 1 ]; then
    one_seconds=$3 one_peak=$4
  fi
  row_peak_kib=$4
  row_bytes=$(awk -v n="$n" -v k="$4" -v k1="$one_peak" 'BEGIN { printf "%.0f", (n > 1 ? (k - k1) * 1024 / (n - 1) : 0) }')
  awk -v label="$1" -v n="$n" -v t="$3" -v k="$4" -v p="$5" -v t1="$one_seconds" -v bytes="$row_bytes" 'BEGIN {
      per_t = n > 1 ? sprintf("%.1f", (t - t1) / (n - 1) * 1e6) : "-"
      printf "%-28s %9d %9.3f %9.1f %9s %6s %10s %12s\n", label, n, t, k / 1024, (p == "" ? "-" : p),
        (p > 0 ? sprintf("%.2f", t / p) : "-"), per_t, (n > 1 ? bytes : "-")
    }' >>"$work/scale"
}

wide_stage() {  # the program folders of the wide part and its answers
  local count
  for count in 1 10000 100000 300000 1000000; do
    stage "$work/wide$count" wide "$count"
  done
  stage "$work/many1000" many 1000
  answers "$work/wide_answers" 0
}

wide() {
  wide_stage
  for cpus in "${cpu_sets[@]}"; do
    echo "--- wide, $(cpus_label "$cpus"): one ZIP mod of 100,000 tiny members, whole program against the 7-Zip pipeline ---"
    PEER_CLEAN=clean_pipe race "$cpus" 2 "$work/wide100000" "$work/wide_answers" \
      bash "$here/seven_zip_pipeline.sh" "$work/wide100000/02_Put_Mods_Here" "$work/pipe"
    race_summary "7-Zip pipeline" 0.12 "wide, $(cpus_label "$cpus")"
    peak_summary "wide, $(cpus_label "$cpus")"
    echo "CPU timeline of mod_merger's fastest run, by the headings it printed:"
    sed 's/^/  /' "$work/timeline"
    [ "$cpus" = all ] || continue
    scale_table "$(fastest "$work/ours")" "$race_peak_kib" "$(fastest "$work/peers")"
  done
}

# scale_table SECONDS PEAK_KIB PEER_SECONDS: the scale table on all CPUs,
# the 100,000-member row from the race just run, and its verdicts.
scale_table() {
  echo "scale, $(cpus_label all) (fastest of ${ROUNDS:-2}, of ${ROUNDS:-1} for the two largest rows; no 7-Zip" \
    "pipeline at 1,000,000 members, where it takes minutes; per member: above the one-member run):"
  printf '%-28s %9s %9s %9s %9s %6s %10s %12s\n' form members "ours s" "peak MiB" "7-Zip s" ratio "us/member" \
    "bytes/member" >"$work/scale"
  wide_row all "one mod, 1 member" "$work/wide1" 1 2 peer
  wide_row all "one mod, 10,000 members" "$work/wide10000" 10000 2 peer
  scale_row "one mod, 100,000 members" 100000 "$1" "$2" "$3"
  wide_row all "one mod, 300,000 members" "$work/wide300000" 300000 1 peer
  local peak300k=$row_peak_kib
  wide_row all "one mod, 1,000,000 members" "$work/wide1000000" 1000000 1
  local peak1m=$row_peak_kib bytes1m=$row_bytes
  wide_row all "1,000 mods of 1 member" "$work/many1000" 1000 2 peer
  sed 's/^/  /' "$work/scale"
  echo "300,000 members: peak $(mib "$peak300k") MiB (limit 96 MiB):" \
    "$(verdict "scale, 300,000 members: peak $(mib "$peak300k") MiB, limit 96 MiB" "$peak300k" $((96 * MIB)) below)"
  echo "1,000,000 members: peak $(mib "$peak1m") MiB (limit 256 MiB):" \
    "$(verdict "scale, 1,000,000 members: peak $(mib "$peak1m") MiB, limit 256 MiB" "$peak1m" $((256 * MIB)) below)"
  echo "1,000,000 members: $bytes1m bytes per member (limit 250):" \
    "$(verdict "scale, 1,000,000 members: $bytes1m bytes per member, limit 250" "$bytes1m" 250)"
}

base() {
  local base=$work/bigbase
  stage "$base" bigbase
  answers "$work/base_answers" 0
  echo "data0.pak: $(stat -c %s "$base/01_Original_Game_File/data0.pak") bytes, $(unzip -Z1 "$base/01_Original_Game_File/data0.pak" | wc -l) members"
  for cpus in "${cpu_sets[@]}"; do
    echo "--- base, $(cpus_label "$cpus"): data0.pak of 30,001 members and two tiny mods, whole program against unzip -p of the script ---"
    PLAIN_TIMES=1 race "$cpus" 15 "$base" "$work/base_answers" unzip -p "$base/01_Original_Game_File/data0.pak" "$member"
    if [ -n "${MOD_MERGER_STATIC_EXE:-}" ]; then
      race_figures "unzip -p"
      echo "ratio ${ratio} (the limit of 2.5 holds for the released executable, raced next)"
    else
      race_summary "unzip -p" 2.5 "base, $(cpus_label "$cpus")"
    fi
    echo "peak resident memory of mod_merger: $(mib "$race_peak_kib") MiB"
    base_released "$base" "$cpus"
  done
}

# The same race with the released executable (MOD_MERGER_STATIC_EXE, which
# dev.sh bench sets), the one the base's limit holds for: fully static, it
# maps no shared libraries at start, which in a run this short is a sizeable
# part of the time.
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
