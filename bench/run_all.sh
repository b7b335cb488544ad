#!/usr/bin/env bash
# Runs the benchmark scripts in this folder against the build in $1: every
# bench_*.sh, or with a name after the build only that one (bench_NAME.sh,
# "merge" or "bench_merge.sh" alike), given the words after the name (a
# script's parts, such as bench_merge.sh's "heavy"). A script that fails does
# not stop the others; the status says whether one did.
#   bash bench/run_all.sh BUILD [NAME [PART...]]
set -euo pipefail
build=$(realpath "$1")
shift
cd "$(dirname "$0")"
if [ $# -gt 0 ]; then
  name=${1#bench_}
  shift
  scripts=("bench_${name%.sh}.sh")
  [ -e "${scripts[0]}" ] || { echo "no benchmark ${scripts[0]}; there are: $(ls bench_*.sh | tr '\n' ' ')" >&2; exit 2; }
else
  scripts=(bench_*.sh)
fi
failed=()
for script in "${scripts[@]}"; do
  [ -e "$script" ] || continue
  echo "=== $script ==="
  bash "$script" "$build" "$@" || failed+=("$script")
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}" >&2; exit 1; }
