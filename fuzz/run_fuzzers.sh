#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, all at once, and
# prints per target the executions, the coverage reached and the findings.
# Exits non-zero when any target found something.
# Usage: run_fuzzers.sh BUILD_DIR SECONDS
#
# Each target reads its seeds (BUILD_DIR/seeds/<target>), the inputs of
# earlier findings kept in the repository (fuzz/regressions/<target>), and
# its corpus (BUILD_DIR/corpus/<target>), which it grows and keeps between
# runs. libFuzzer runs every one of those inputs first, so an input that
# once failed fails again at once. Findings go to BUILD_DIR/findings/<target>/,
# the whole output of a run to BUILD_DIR/logs/<target>.log.
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets=(zip_reader_fuzz sevenz_reader_fuzz utf8_fuzz line_split_fuzz param_line_fuzz reply_fuzz member_name_fuzz
         zip_layout_fuzz zip_in_place_fuzz zip_writer_fuzz)

# A huge allocation from a header field fails as it does in the release
# program: malloc above 1 GiB returns null (libarchive then refuses the
# archive), and libFuzzer's own limit, above that, never sees it. Real
# memory use is still bounded by the RSS limit.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_target() {  # run_target NAME: one target's run, its output into its log
  local name=$1 inputs=()
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  inputs+=("$build/corpus/$name" "$build/seeds/$name")
  [ -d "$here/regressions/$name" ] && inputs+=("$here/regressions/$name")
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=2048
                 -malloc_limit_mb=2048 -artifact_prefix="$build/findings/$name/")
  local dict
  dict=$(find "$here" -name "$name.dict" -print -quit)
  [ -n "$dict" ] && options+=(-dict="$dict")
  "$build/fuzz/$name" "${options[@]}" "${inputs[@]}" >"$build/logs/$name.log" 2>&1
}

findings_of() {  # findings_of NAME: the inputs a target saved as findings
  find "$build/findings/$1" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
       -o -name 'oom-*' \) | sort
}

summary_of() {  # summary_of NAME STATUS: one line from the target's log
  local log="$build/logs/$1.log" runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$log" | tail -n 1 || true)
  printf '%-20s %10s runs   %-34s exit %s\n' "$1" "${runs:-?}" "${cov:-no coverage line}" "$2"
}

mkdir -p "$build/logs"
declare -A pids
for name in "${targets[@]}"; do
  rm -rf "${build:?}/findings/$name"
  run_target "$name" &
  pids[$name]=$!
done

failed=0
declare -A statuses
for name in "${targets[@]}"; do
  status=0
  wait "${pids[$name]}" || status=$?
  statuses[$name]=$status
done
for name in "${targets[@]}"; do
  summary_of "$name" "${statuses[$name]}"
  found=$(findings_of "$name")
  if [ "${statuses[$name]}" -ne 0 ] || [ -n "$found" ]; then
    failed=1
    echo "  finding(s) of $name: ${found:-none saved}; the end of $build/logs/$name.log:"
    grep -E -A3 '^\*\*\* property failed|^==[0-9]+==ERROR|runtime error:|^SUMMARY' "$build/logs/$name.log" |
      head -n 30 | sed 's/^/    /'
  fi
done
exit $failed
