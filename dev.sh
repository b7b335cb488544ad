#!/usr/bin/env bash
# Set-up, build and test in one place. Usage:
#   bash dev.sh sample   install what is missing, build, run on a sample game folder
#   bash dev.sh test     install what is missing, build twice (release and with
#                        AddressSanitizer + UndefinedBehaviorSanitizer), run every test on both
#   bash dev.sh build    install what is missing and build the release build only
#   bash dev.sh bench    install what is missing, build the benchmarks and run them
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need; 7zip makes 7z fixtures and
# unzip checks the containers the program writes.
PACKAGES=(g++ cmake ninja-build pkg-config zlib1g-dev libzip-dev libarchive-dev libminizip-dev
          liblzma-dev libbz2-dev libgtest-dev 7zip unzip zip)
BENCH_PACKAGES=(libbenchmark-dev hyperfine time)

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

JOBS=$(nproc)

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

run_tests() {  # run_tests DIR
  ctest --test-dir "$1" -j "$JOBS" --output-on-failure
}

case "${1:-}" in
  build)
    install_missing "${PACKAGES[@]}"
    build build/release -DCMAKE_BUILD_TYPE=Release
    ;;
  test)
    install_missing "${PACKAGES[@]}"
    build build/release -DCMAKE_BUILD_TYPE=Release
    build build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOD_MERGER_SANITIZE=ON
    echo "=== Tests on the release build ==="
    run_tests build/release
    echo "=== Tests on the sanitizer build ==="
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/sanitize
    ;;
  sample)
    install_missing "${PACKAGES[@]}"
    build build/release -DCMAKE_BUILD_TYPE=Release
    bash tools/stage_sample.sh build/release/mod_merger build/sample
    exec build/sample/mod_merger
    ;;
  bench)
    install_missing "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    build build/bench -DCMAKE_BUILD_TYPE=Release -DMOD_MERGER_BENCH=ON
    bash bench/run_all.sh build/bench
    ;;
  *)
    sed -n '2,8p' "$0"
    exit 2
    ;;
esac
