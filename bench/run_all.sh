#!/usr/bin/env bash
# Runs every benchmark script in this folder against the build in $1.
set -euo pipefail
build=$(realpath "$1")
cd "$(dirname "$0")"
for script in bench_*.sh; do
  [ -e "$script" ] || continue
  echo "=== $script ==="
  bash "$script" "$build"
done
