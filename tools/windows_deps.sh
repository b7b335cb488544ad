#!/usr/bin/env bash
# Builds the libraries of the Windows build as static archives for
# x86_64-w64-mingw32, from Debian's own source packages, into a prefix outside
# the repository:
#
#   ${MOD_MERGER_WINDOWS_DEPS:-$HOME/.cache/mod_merger/windows-deps}
#
# cmake/mingw-w64-x86_64.cmake reads the same variable with the same default.
# zlib is not built here: Debian's libz-mingw-w64-dev provides it.
#
# Each library is rebuilt only when its Debian source version, this script's
# recipe for it, the cross compiler or the mingw-w64 zlib changes; the prefix
# keeps one stamp per library in stamps/. With every stamp current the script
# leaves apt alone and ends within a second or two. tools/deps_common.sh
# holds what this shares with tools/linux_deps.sh.
#
# Needs root (apt) on Debian bookworm; installs the build tools it lacks.
# Usage: tools/windows_deps.sh [--force]   (--force rebuilds everything)
# MOD_MERGER_WINDOWS_DEPS_KEEP=1 keeps the sources and build logs (they are
# always kept after a failure).
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
TOOLCHAIN_FILE="$SCRIPT_DIR/../cmake/mingw-w64-x86_64.cmake"
DEPS_NAME=windows_deps
PREFIX=${MOD_MERGER_WINDOWS_DEPS:-$HOME/.cache/mod_merger/windows-deps}
export MOD_MERGER_WINDOWS_DEPS=$PREFIX
TRIPLE=x86_64-w64-mingw32
CC_WIN=$TRIPLE-gcc-posix
MINGW_ROOT=/usr/$TRIPLE
ZLIB_A=$MINGW_ROOT/lib/libz.a

# Debian source packages in build order (liblzma and bzip2 before the
# archive libraries that use them), with the binary package whose record in
# apt's lists names the source version, and the recipe revision: raise it when
# a build_<name> function changes so that library is built again.
PACKAGES=(bzip2 xz-utils googletest libarchive libdeflate)
declare -A BINARY=([bzip2]=libbz2-dev [xz-utils]=liblzma-dev
                   [googletest]=libgtest-dev [libarchive]=libarchive-dev [libdeflate]=libdeflate-dev)
declare -A RECIPE=([bzip2]=1 [xz-utils]=1 [googletest]=1 [libarchive]=2 [libdeflate]=2)

# Debian packages the builds use.
BUILD_TOOLS=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
             libz-mingw-w64-dev cmake ninja-build make pkgconf dpkg-dev patch xz-utils)

source "$SCRIPT_DIR/deps_common.sh"

tool_versions() {
  echo "compiler=$(installed_version gcc-mingw-w64-x86-64-posix) zlib=$(installed_version libz-mingw-w64-dev)"
}

# Nothing here should start Wine; should something still do so, it gets a
# throwaway prefix rather than a new ~/.wine.
on_work_ready() {
  export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all
}

cmake_build() {
  local src=$1 build=$2
  shift 2
  local started=$SECONDS
  # No Wine during the builds: configure checks that must run a program get
  # their answers from the command line instead.
  cmake -G Ninja -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DMOD_MERGER_RUN_WITH_WINE=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_USE_STATIC_LIBS=ON -DZLIB_LIBRARY="$ZLIB_A" -DZLIB_INCLUDE_DIR="$MINGW_ROOT/include" \
    "$@" >"$build.configure.log"
  log "  $(basename "$build"): configured in $((SECONDS - started)) s"
  cmake --build "$build" -j "$JOBS" >"$build.build.log"
  cmake --install "$build" >"$build.install.log"
}

# bzip2 ships only a Makefile for the host; its seven sources are compiled
# directly. Debian installs no bzip2.pc, so one is written here.
build_bzip2() {
  local src=$1 version=$2 obj="$WORK/bzip2-obj"
  compile_c_files "$CC_WIN" "$src" "$obj" -D_FILE_OFFSET_BITS=64 -- \
    blocksort huffman crctable randtable compress decompress bzlib
  rm -f "$PREFIX/lib/libbz2.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libbz2.a" "$obj"/*.o
  install -m 644 "$src/bzlib.h" "$PREFIX/include/bzlib.h"
  write_pc bzip2 "Lossless, block-sorting data compression library" "$version" -lbz2
}

# liblzma only: no command line tools, translations or documentation.
build_xz_utils() {
  local src=$1
  local build="$WORK/xz-build"
  mkdir -p "$build"
  # The release tarball carries its generated build system; keep make from
  # regenerating it because patching left the timestamps out of order.
  (cd "$src" && find . -name configure -o -name 'Makefile.in' -o -name aclocal.m4 -o -name config.h.in | xargs touch)
  # lt_cv_to_*: libtool would convert every path with winepath, which boots
  # a Wine prefix; the cross tools take the host's paths as they are.
  (cd "$build" && "$src/configure" --build="$(gcc -dumpmachine)" --host=$TRIPLE \
      --prefix="$PREFIX" --libdir="$PREFIX/lib" \
      lt_cv_to_host_file_cmd=func_convert_file_noop lt_cv_to_tool_file_cmd=func_convert_file_noop \
      CC="$CC_WIN" --enable-static --disable-shared --disable-xz --disable-xzdec --disable-lzmadec \
      --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
      >"$build.configure.log")
  make -C "$build" -j "$JOBS" >"$build.build.log"
  make -C "$build" install >"$build.install.log"
  # The headers mark every function dllimport unless LZMA_API_STATIC is set;
  # this prefix holds only the static library, so every user needs it.
  sed -i -e '/^Cflags.private:/d' -e 's/^Cflags:.*/& -DLZMA_API_STATIC/' "$PREFIX/lib/pkgconfig/liblzma.pc"
}

build_googletest() {
  local src=$1
  cmake_build "$src" "$WORK/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_libarchive() {
  local src=$1
  cmake_build "$src" "$WORK/libarchive-build" \
    -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON \
    -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
    -DENABLE_LibGCC=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_UNZIP=OFF -DENABLE_TEST=OFF \
    -DENABLE_COVERAGE=OFF -DENABLE_WERROR=OFF \
    -DZLIB_WINAPI_EXITCODE:STRING=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT:STRING=
  # ZLIB_WINAPI_EXITCODE answers a check that would run a program: Debian's
  # mingw-w64 zlib uses the C calling convention, so ZLIB_WINAPI stays off.
  # libarchive always builds a DLL too and names the static archive
  # libarchive_static.a on Windows; -larchive with -static wants libarchive.a.
  rm -f "$PREFIX/bin/libarchive.dll" "$PREFIX/lib/libarchive.dll.a"
  mv -f "$PREFIX/lib/libarchive_static.a" "$PREFIX/lib/libarchive.a"
  # Its own .pc lists the libraries by the paths found at configure time;
  # written here with the modules instead, and LIBARCHIVE_STATIC, without
  # which the headers declare every function dllimport. advapi32 is for the
  # CryptoAPI digests and random numbers (CNG is off).
  local version
  version=$(sed -n 's/^Version: *//p' "$PREFIX/lib/pkgconfig/libarchive.pc")
  cat >"$PREFIX/lib/pkgconfig/libarchive.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libarchive
Description: library that can create and read several streaming archive formats
Version: $version
Requires.private: liblzma bzip2 zlib
Libs: -L\${libdir} -larchive
Libs.private: -ladvapi32
Cflags: -I\${includedir} -DLIBARCHIVE_STATIC
PC
}

# The recipe is shared with tools/linux_deps.sh (tools/deps_common.sh).
build_libdeflate() {
  build_libdeflate_with "$CC_WIN" "$TRIPLE-ar" rcs "$1" "$2"
}

# libarchive finds liblzma and bzip2 in the prefix when it is configured, so
# those two come first; libarchive's configure step alone takes most of the
# time.
build_all() {
  local chain gtest deflate status=0
  { build bzip2 && build xz-utils && build libarchive; } & chain=$!
  build googletest & gtest=$!
  build libdeflate & deflate=$!
  wait $chain || status=1
  wait $gtest || status=1
  wait $deflate || status=1
  return $status
}

deps_main "$@"
