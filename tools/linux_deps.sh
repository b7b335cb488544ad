#!/usr/bin/env bash
# Builds the libraries of the static Linux executable (the released one) as
# static archives from Debian's own source packages, with only what the
# program uses, into a prefix outside the repository:
#
#   ${MOD_MERGER_LINUX_DEPS:-$HOME/.cache/mod_merger/linux-deps}
#
# cmake/linux-static-x86_64.cmake reads the same variable with the same
# default. Debian's own libarchive pulls in ICU, libxml2, nettle, acl, zstd
# and lz4 and exists as a static archive only with all of them; the one built
# here reads 7z (LZMA, LZMA2, bzip2, Deflate, PPMd, BCJ) with zlib, bzip2 and
# liblzma and nothing else: no iconv, no crypto, no XML, no ACLs. libdeflate,
# which compresses data3.pak, is built beside them.
#
# Path prefixes of the scratch folder and of the prefix are mapped away in
# every object (__FILE__ strings, debug information), and archives are
# written deterministically, so the libraries' bytes do not depend on where
# they were built. Rebuilt when a Debian source version, a recipe, gcc or
# glibc changes (tools/deps_common.sh says how).
#
# Needs root (apt) on Debian bookworm; installs the build tools it lacks.
# Usage: tools/linux_deps.sh [--force]   (--force rebuilds everything)
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
DEPS_NAME=linux_deps
PREFIX=${MOD_MERGER_LINUX_DEPS:-$HOME/.cache/mod_merger/linux-deps}
export MOD_MERGER_LINUX_DEPS=$PREFIX

PACKAGES=(zlib bzip2 xz-utils libarchive libdeflate)
declare -A BINARY=([zlib]=zlib1g-dev [bzip2]=libbz2-dev [xz-utils]=liblzma-dev [libarchive]=libarchive-dev
                   [libdeflate]=libdeflate-dev)
declare -A RECIPE=([zlib]=1 [bzip2]=1 [xz-utils]=1 [libarchive]=1 [libdeflate]=1)

BUILD_TOOLS=(gcc libc6-dev cmake ninja-build make pkgconf dpkg-dev patch xz-utils)

# The C library is linked in from the system's libc6-dev, not built here.
# It is under the LGPL, which asks that whoever gets the executable can
# relink it with a changed C library: the release offers glibc's source, as
# Debian ships it at the version installed, beside the downloads.
KEPT_SOURCES=(glibc:libc6-dev)

source "$SCRIPT_DIR/deps_common.sh"

tool_versions() {
  echo "compiler=$(installed_version gcc-12) libc=$(installed_version libc6-dev)"
}

# The compiler flags of every library: no paths of this machine in the
# objects, and no debug information to carry them in the first place.
on_work_ready() {
  CFLAGS_DEPS="-O2 -ffile-prefix-map=$WORK=/usr/src/mod_merger-deps -ffile-prefix-map=$PREFIX=/usr/local"
  export AR=ar ARFLAGS=rcD
}

build_zlib() {
  local src=$1
  (cd "$src" && CC=gcc CFLAGS="$CFLAGS_DEPS -D_REENTRANT" ./configure --static --prefix="$PREFIX" --libdir="$PREFIX/lib" \
     >"$WORK/zlib.configure.log")
  make -C "$src" -j "$JOBS" libz.a >"$WORK/zlib.build.log"
  make -C "$src" install >"$WORK/zlib.install.log"
}

# bzip2 ships a Makefile that builds its programs and a shared library too;
# its seven library sources are compiled directly. Debian installs no
# bzip2.pc, so one is written here.
build_bzip2() {
  local src=$1 version=$2 obj="$WORK/bzip2-obj"
  # shellcheck disable=SC2086  # CFLAGS_DEPS holds several flags
  compile_c_files gcc "$src" "$obj" $CFLAGS_DEPS -D_FILE_OFFSET_BITS=64 -- \
    blocksort huffman crctable randtable compress decompress bzlib
  rm -f "$PREFIX/lib/libbz2.a"
  (cd "$obj" && ar rcsD "$PREFIX/lib/libbz2.a" blocksort.o huffman.o crctable.o randtable.o compress.o \
     decompress.o bzlib.o)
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
  (cd "$build" && "$src/configure" --prefix="$PREFIX" --libdir="$PREFIX/lib" CC=gcc CFLAGS="$CFLAGS_DEPS" \
      --enable-static --disable-shared --disable-xz --disable-xzdec --disable-lzmadec \
      --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
      >"$build.configure.log")
  make -C "$build" -j "$JOBS" >"$build.build.log"
  make -C "$build" install >"$build.install.log"
}

# libarchive converts names (7z keeps them as UTF-16) into the character set
# of the thread's locale; the program switches that to C.UTF-8 while it reads
# an archive (platform::Utf8TextScope). A static executable cannot count on
# that locale's files, though: a system may hold none (C.UTF-8 is not built
# into glibc), or hold them in a format of another glibc release. Left in
# the C locale, libarchive would take ASCII and lose every name outside it,
# so this build takes UTF-8 there instead, the character set the program
# asks for anyway. Any other locale's character set stays as it is.
apply_utf8_names_patch() {
  patch -p1 -d "$1" <<'PATCH'
--- a/libarchive/archive_string.c
+++ b/libarchive/archive_string.c
@@ -428,7 +428,9 @@
 	/* locale_charset() is broken on Mac OS */
 	return locale_charset();
 #elif HAVE_NL_LANGINFO
-	return nl_langinfo(CODESET);
+	/* The C locale's ASCII: names are taken as UTF-8 instead. */
+	const char *codeset = nl_langinfo(CODESET);
+	return strcmp(codeset, "ANSI_X3.4-1968") == 0 ? "UTF-8" : codeset;
 #else
 	return "";
 #endif
PATCH
}

# Every optional part off but the three compression libraries, found in the
# prefix by their paths, so nothing of the host's own libraries is seen.
build_libarchive() {
  local src=$1 build="$WORK/libarchive-build" started=$SECONDS
  apply_utf8_names_patch "$src"
  cmake -G Ninja -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_C_FLAGS="$CFLAGS_DEPS" -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_AR="$(command -v ar)" -DCMAKE_C_ARCHIVE_CREATE="<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>" \
    -DCMAKE_C_ARCHIVE_FINISH="<CMAKE_RANLIB> -D <TARGET>" \
    -DENABLE_ZLIB=ON -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include" \
    -DENABLE_BZip2=ON -DBZIP2_LIBRARY_RELEASE="$PREFIX/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$PREFIX/include" \
    -DENABLE_LZMA=ON -DLIBLZMA_LIBRARY="$PREFIX/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$PREFIX/include" \
    -DENABLE_ZSTD=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_CNG=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
    -DENABLE_LibGCC=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_UNZIP=OFF -DENABLE_TEST=OFF \
    -DENABLE_COVERAGE=OFF -DENABLE_WERROR=OFF >"$build.configure.log"
  log "  libarchive-build: configured in $((SECONDS - started)) s"
  # Only the static library: libarchive builds its shared one whatever
  # BUILD_SHARED_LIBS says, which cannot link the position-dependent
  # archives of the prefix, and which nothing here wants.
  cmake --build "$build" -j "$JOBS" --target archive_static >"$build.build.log"
  install -m 644 "$build/libarchive/libarchive.a" "$PREFIX/lib/libarchive.a"
  install -m 644 "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$PREFIX/include/"
  # Its own .pc would list the libraries by the paths found at configure
  # time; written here with the modules instead.
  local version
  version=$(sed -n 's/^#define[[:space:]]*ARCHIVE_VERSION_ONLY_STRING[[:space:]]*"\(.*\)"/\1/p' \
    "$src/libarchive/archive.h")
  [ -n "$version" ]
  cat >"$PREFIX/lib/pkgconfig/libarchive.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libarchive
Description: library that can create and read several streaming archive formats
Version: $version
Requires.private: liblzma bzip2 zlib
Libs: -L\${libdir} -larchive
Cflags: -I\${includedir}
PC
}

# The recipe is shared with tools/windows_deps.sh (tools/deps_common.sh);
# the archive is written deterministically (D) like the others here.
build_libdeflate() {
  # shellcheck disable=SC2086  # CFLAGS_DEPS holds several flags
  build_libdeflate_with gcc ar rcsD "$1" "$2" $CFLAGS_DEPS
}

# zlib, bzip2, liblzma and libdeflate are independent; libarchive finds the
# first three in the prefix when it is configured.
build_all() {
  local pids=() pkg status=0
  for pkg in zlib bzip2 xz-utils libdeflate; do
    build "$pkg" & pids+=($!)
  done
  for pkg in "${pids[@]}"; do wait "$pkg" || status=1; done
  [ "$status" -eq 0 ] || return 1
  build libarchive
}

deps_main "$@"
