#!/usr/bin/env bash
# Times change analysis over 6 and 60 player-variables copies of 4,000 lines.
# Usage: bench_analysis.sh BUILD_DIR
set -euo pipefail
"$1/bench/bench_analysis"
