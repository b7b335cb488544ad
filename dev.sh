#!/usr/bin/env bash
# Set-up, build and test in one place. Usage:
#   bash dev.sh sample   install what is missing, build the program, run it on a sample game folder
#   bash dev.sh test     install what is missing, build four times (Linux, with
#                        AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer,
#                        and the Windows executable) and run every test on each, the
#                        Windows one under Wine; then make the release and run the
#                        end-to-end tests on it
#   bash dev.sh build    install what is missing and build the Linux build only
#   bash dev.sh windows  install what is missing and cross-build build/windows/mod_merger.exe
#   bash dev.sh release  install what is missing, write the downloads into build/release,
#                        check them, build them again from their source archive to
#                        compare the bytes, and run the end-to-end tests on the
#                        released executables
#   bash dev.sh bench [NAME [PART...]]  install what is missing, build the benchmarks
#                        and run them, or only bench/bench_NAME.sh, or only its PARTs
#                        (e.g. `bash dev.sh bench merge heavy`)
#   bash dev.sh fuzz [SECONDS]  install what is missing, build the fuzz targets with
#                        AddressSanitizer + UndefinedBehaviorSanitizer and run each for
#                        SECONDS (default 600); `test` runs them for 15 seconds each at its end
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need; 7zip makes 7z fixtures, and
# unzip, 7zip and Python's zipfile check the containers the program writes.
PACKAGES=(g++ cmake ninja-build pkg-config zlib1g-dev libdeflate-dev libarchive-dev
          liblzma-dev libbz2-dev libgtest-dev 7zip unzip zip python3)
# The benchmarks' peers and measures; python3 makes the mods of
# bench_merge.sh and runs its Python peer.
BENCH_PACKAGES=(libbenchmark-dev hyperfine time pigz python3)
# The fuzz targets: clang with libFuzzer, which comes with the compiler-rt
# package; zip and 7zip make their seeds.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The ThreadSanitizer build: clang 16, whose runtime delivers every SIGINT
# (clang 14's now and then drops one that arrives just after a write, and the
# program then never hears its Ctrl+C), and LLVM 16's symbolizer, which names
# the functions in its reports that the suppressions match.
TSAN_PACKAGES=(clang-16 libclang-rt-16-dev llvm-16)
# The Windows build: mingw-w64 with POSIX threads (std::thread), Debian's
# zlib for it, dpkg-dev to fetch the other libraries' sources, and Wine to
# run its tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  libz-mingw-w64-dev dpkg-dev wine wine64)

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Under the lock that the library recipes take too (tools/apt_locked.sh).
  "${sudo[@]}" bash tools/apt_locked.sh update
  "${sudo[@]}" bash tools/apt_locked.sh install "${missing[@]}"
}

JOBS=$(nproc)

build() {  # build DIR [cmake options...]: everything
  build_target all "$@"
}

build_target() {  # build_target TARGET DIR [cmake options...]
  local target=$1 dir=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" --target "$target"
}

run_tests() {  # run_tests DIR [ctest options...]
  local dir=$1
  shift
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@"
}

# The static Windows libraries, built once into a folder outside the
# repository (tools/windows_deps.sh says where), then the cross-build.
build_windows() {
  bash tools/windows_deps.sh
  build build/windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
}

# The program and its tests with ThreadSanitizer, which needs clang; its
# runtime intercepts the threads and locks of libstdc++, so Debian's
# GoogleTest (built with gcc against the same libstdc++) links as it is.
build_tsan() {
  build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DMOD_MERGER_TSAN=ON
}

# The first race fails its test; tools/tsan_suppressions.txt says what is
# let pass and why.
run_tsan_tests() {
  # The suppressions are read from a copy that every user may read: a test
  # runs the program as nobody, and the clone may lie in a folder that only
  # its owner may enter.
  local options=halt_on_error=1:second_deadlock_stack=1 suppressions status=0
  suppressions=$(mktemp)
  cp tools/tsan_suppressions.txt "$suppressions"
  chmod 644 "$suppressions"
  options+=:external_symbolizer_path=/usr/lib/llvm-16/bin/llvm-symbolizer
  options+=:suppressions=$suppressions
  TSAN_OPTIONS=$options run_tests build/tsan || status=$?
  rm -f "$suppressions"
  return "$status"
}

# The fuzz targets and their seeds, built with clang into build/fuzz, then
# run for the given seconds each (fuzz/run_fuzzers.sh says where corpora and
# findings go).
fuzz() {  # fuzz SECONDS
  build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DMOD_MERGER_FUZZ=ON -DMOD_MERGER_TESTS=OFF
  echo "=== Fuzzing, $1 seconds per target ==="
  bash fuzz/run_fuzzers.sh build/fuzz "$1"
}

# The release a player downloads, written into build/release by
# tools/release.sh (which says what goes in and what keeps it reproducible)
# from build trees of its own under build/package; then checked as a player
# gets it (tools/check_release.sh: content, the static Linux executable in an
# empty root, the Windows one's imports, icon, manifest and version), and
# built once more from its own source archive, unpacked elsewhere, to
# compare every byte.
release() {
  echo "=== Release ==="
  bash tools/release.sh build/release
  bash tools/check_release.sh build/release build/package/unpacked
  bash tools/check_reproducible.sh build/release
}

# The end-to-end suites once more, on the released executables as
# check_release.sh unpacked them: the Linux build's tests, and the Windows
# build's under Wine (start_wine first).
test_released() {
  local unpacked="$PWD/build/package/unpacked" name
  name=mod_merger-$(head -n1 VERSION)
  echo "=== End-to-end tests on the released Linux executable ==="
  MOD_MERGER_EXE_OVERRIDE="$unpacked/linux/$name/mod_merger" run_tests build/linux -L e2e
  echo "=== End-to-end tests on the released Windows executable, under Wine ==="
  MOD_MERGER_EXE_OVERRIDE="$unpacked/windows/$name/mod_merger.exe" run_tests build/windows -L e2e --repeat until-pass:2
}

# The released static Linux executable, made by tools/release.sh and
# unpacked for bench/bench_startup.sh; prints its path.
unpack_released_linux() {
  local name
  name=mod_merger-$(head -n1 VERSION)
  bash tools/release.sh build/release
  rm -rf build/package/bench
  mkdir -p build/package/bench
  tar -xzf "build/release/$name-linux-x64.tar.gz" -C build/package/bench
  echo "$PWD/build/package/bench/$name/mod_merger"
}

# A fresh Wine prefix inside the build folder, warmed up once: without that
# every test would pay for setting one up. Stopped again when the script ends.
start_wine() {
  export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX"
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineboot -i >/dev/null 2>&1
  wineserver -w
}

case "${1:-}" in
  build)
    install_missing "${PACKAGES[@]}"
    build build/linux -DCMAKE_BUILD_TYPE=Release
    ;;
  test)
    install_missing "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${TSAN_PACKAGES[@]}"
    build build/linux -DCMAKE_BUILD_TYPE=Release
    build build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOD_MERGER_SANITIZE=ON
    build_tsan
    build_windows
    echo "=== Tests on the Linux build ==="
    run_tests build/linux
    echo "=== Tests on the sanitizer build ==="
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/sanitize
    echo "=== Tests on the ThreadSanitizer build ==="
    run_tsan_tests
    echo "=== Tests on the Windows build, under Wine ==="
    start_wine
    # Under load Wine now and then fails to start a process at all (the test
    # then fails at once, with no output); such a test gets one more try. A
    # real fault fails both.
    run_tests build/windows --repeat until-pass:2
    release
    test_released
    fuzz 15
    ;;
  release)
    install_missing "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    build build/linux -DCMAKE_BUILD_TYPE=Release
    build_windows
    release
    start_wine
    test_released
    ;;
  fuzz)
    install_missing "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    fuzz "${2:-600}"
    ;;
  windows)
    install_missing "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    build_windows
    echo "Built $PWD/build/windows/mod_merger.exe"
    ;;
  sample)
    install_missing "${PACKAGES[@]}"
    # The program alone: its tests take most of a build's time.
    build_target mod_merger build/linux -DCMAKE_BUILD_TYPE=Release
    bash tools/stage_sample.sh build/linux/mod_merger build/sample
    exec build/sample/mod_merger
    ;;
  bench)
    install_missing "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    build build/bench -DCMAKE_BUILD_TYPE=Release -DMOD_MERGER_BENCH=ON
    static_exe=$(unpack_released_linux)
    MOD_MERGER_STATIC_EXE=$static_exe bash bench/run_all.sh build/bench "${@:2}"
    ;;
  *)
    sed -n '2,20p' "$0"
    exit 2
    ;;
esac
