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
# leaves apt alone and ends within a second or two.
#
# Needs root (apt) on Debian bookworm; installs the build tools it lacks.
# Usage: tools/windows_deps.sh [--force]   (--force rebuilds everything)
# MOD_MERGER_WINDOWS_DEPS_KEEP=1 keeps the sources and build logs (they are
# always kept after a failure).
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
TOOLCHAIN_FILE="$SCRIPT_DIR/../cmake/mingw-w64-x86_64.cmake"
PREFIX=${MOD_MERGER_WINDOWS_DEPS:-$HOME/.cache/mod_merger/windows-deps}
export MOD_MERGER_WINDOWS_DEPS=$PREFIX
STAMPS="$PREFIX/stamps"
JOBS=$(nproc)
TRIPLE=x86_64-w64-mingw32
CC_WIN=$TRIPLE-gcc-posix
MINGW_ROOT=/usr/$TRIPLE
ZLIB_A=$MINGW_ROOT/lib/libz.a
FORCE=0
[ "${1:-}" = "--force" ] && FORCE=1

# Debian source packages in build order (liblzma and bzip2 before the
# archive libraries that use them), with the binary package whose record in
# apt's lists names the source version, and the recipe revision: raise it when
# a build_<name> function changes so that library is built again.
PACKAGES=(bzip2 xz-utils googletest libarchive)
declare -A BINARY=([bzip2]=libbz2-dev [xz-utils]=liblzma-dev
                   [googletest]=libgtest-dev [libarchive]=libarchive-dev)
declare -A RECIPE=([bzip2]=1 [xz-utils]=1 [googletest]=1 [libarchive]=2)

# Debian packages the builds use.
BUILD_TOOLS=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
             libz-mingw-w64-dev cmake ninja-build make pkgconf dpkg-dev patch xz-utils)

log() { echo "windows_deps: $*" >&2; }

installed_version() {
  dpkg-query -W -f='${db:Status-Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^installed //p'
}

# The source versions behind the candidates of the binary packages, read from
# apt's local lists (read-only, no network), all in one apt-cache call since
# each takes a second. A binNMU ("1.7.3-1+b1") names its source version in
# parentheses in the Source field.
declare -A SOURCE_VERSION
load_source_versions() {
  local binary version
  SOURCE_VERSION=()
  while read -r binary version; do
    SOURCE_VERSION[$binary]=$version
  done < <(apt-cache show --no-all-versions "${BINARY[@]}" 2>/dev/null | awk '
    function flush() { if (pkg != "") print pkg, (src != "" ? src : ver); pkg = src = ver = "" }
    /^Package: / { flush(); pkg = $2 }
    /^Version: / { ver = $2 }
    /^Source: .*\(.*\)$/ { src = $0; sub(/.*\(/, "", src); sub(/\).*/, "", src) }
    END { flush() }')
  COMPILER_VERSION=$(installed_version gcc-mingw-w64-x86-64-posix)
  ZLIB_VERSION=$(installed_version libz-mingw-w64-dev)
}
source_version() { echo "${SOURCE_VERSION[$1]:-}"; }

# What a stamp records: everything that, changed, calls for a new build.
stamp_key() {
  local pkg=$1 version=$2
  echo "source=$version recipe=${RECIPE[$pkg]} compiler=$COMPILER_VERSION zlib=$ZLIB_VERSION"
}

is_current() {
  local pkg=$1 version
  [ "$FORCE" -eq 0 ] || return 1
  [ -f "$STAMPS/$pkg" ] || return 1
  version=$(source_version "${BINARY[$pkg]}")
  [ -n "$version" ] || return 1
  [ "$(cat "$STAMPS/$pkg")" = "$(stamp_key "$pkg" "$version")" ]
}

load_source_versions
stale=()
for pkg in "${PACKAGES[@]}"; do
  is_current "$pkg" || stale+=("$pkg")
done
if [ ${#stale[@]} -eq 0 ]; then
  log "up to date in $PREFIX"
  echo "$PREFIX"
  exit 0
fi
log "to build: ${stale[*]} (prefix $PREFIX)"

[ "$(id -u)" -eq 0 ] || { log "must run as root (it uses apt-get)"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/mod_merger-windows-deps.XXXXXX")
# Nothing here should start Wine; should something still do so, it gets a
# throwaway prefix rather than a new ~/.wine.
export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all
DEB_SRC_FILE=/etc/apt/sources.list.d/mod-merger-deb-src.sources
added_deb_src=0
# Stops the processes below $1, deepest first (a build is a subshell running
# cmake running ninja running the compilers).
kill_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    kill_descendants "$child"
    kill "$child" 2>/dev/null || true
  done
}
cleanup() {
  local status=$?
  # On an interrupt the parallel builds must not outlive the script.
  if [ "$status" -ne 0 ]; then
    kill_descendants $$
    wait 2>/dev/null || true
  fi
  if [ "$added_deb_src" -eq 1 ]; then
    rm -f "$DEB_SRC_FILE"
    log "removed the temporary deb-src entry; updating apt's lists again"
    apt-get update -qq || log "apt-get update after removing the deb-src entry failed"
  fi
  if [ "$status" -ne 0 ]; then
    log "failed (exit $status); sources and build logs kept in $WORK"
  elif [ -n "${MOD_MERGER_WINDOWS_DEPS_KEEP:-}" ]; then
    log "sources and build logs kept in $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# deb-src twins of the machine's own Debian entries: same URIs, suites,
# components and Signed-By, only the type differs.
write_deb_src_entry() {
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ]; then
    awk '
      BEGIN { RS = ""; ORS = "\n\n" }
      {
        n = split($0, lines, "\n"); out = ""; keep = 0
        for (i = 1; i <= n; i++) {
          line = lines[i]
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) {
            if (line ~ /[ \t]deb([ \t]|$)/) keep = 1
            line = "Types: deb-src"
          }
          if (line ~ /^Enabled:[ \t]*no/) keep = 0
          out = out line "\n"
        }
        if (keep) printf "%s\n", out
      }' "$sources" >"$DEB_SRC_FILE.tmp"
  elif [ -f /etc/apt/sources.list ]; then
    # One-line format: "deb [options] URI suite components" becomes deb-src;
    # written as a .list so apt reads it in the same format.
    DEB_SRC_FILE=/etc/apt/sources.list.d/mod-merger-deb-src.list
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$DEB_SRC_FILE.tmp"
  fi
  if [ ! -s "$DEB_SRC_FILE.tmp" ]; then
    rm -f "$DEB_SRC_FILE.tmp"
    log "found no Debian entries in /etc/apt to derive a deb-src entry from"
    exit 1
  fi
  added_deb_src=1
  mv "$DEB_SRC_FILE.tmp" "$DEB_SRC_FILE"
  log "added $DEB_SRC_FILE:"
  sed 's/^/    /' "$DEB_SRC_FILE" >&2
}

write_deb_src_entry
apt-get update -qq
missing=()
for tool in "${BUILD_TOOLS[@]}"; do
  [ -n "$(installed_version "$tool")" ] || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing missing build tools: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The lists just fetched may name newer versions than the ones looked at
# above, and the compiler may just have been installed.
load_source_versions
stale=()
for pkg in "${PACKAGES[@]}"; do
  is_current "$pkg" || stale+=("$pkg")
done
[ ${#stale[@]} -gt 0 ] || { log "up to date in $PREFIX"; echo "$PREFIX"; exit 0; }

mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include" "$STAMPS"

# Unpacks (and patches) Debian's source of $1 at version $2 in $WORK/$1 and
# prints the source tree's path.
fetch_source() {
  local pkg=$1 version=$2 dir="$WORK/$1"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq "$pkg=$version" >&2) || {
    log "$pkg $version is not in the deb-src lists; taking the newest $pkg"
    (cd "$dir" && apt-get source -qq "$pkg" >&2)
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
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
# compile_c_files SRC OBJDIR FLAGS... -- NAMES...: one compiler per file.
compile_c_files() {
  local src=$1 obj=$2 flags=() pids=() f status=0
  shift 2
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$obj"
  for f in "$@"; do
    "$CC_WIN" -O2 "${flags[@]}" -c "$src/$f.c" -o "$obj/$f.o" & pids+=($!)
  done
  for f in "${pids[@]}"; do wait "$f" || status=1; done
  return $status
}

build_bzip2() {
  local src=$1 version=$2 obj="$WORK/bzip2-obj"
  compile_c_files "$src" "$obj" -D_FILE_OFFSET_BITS=64 -- \
    blocksort huffman crctable randtable compress decompress bzlib
  rm -f "$PREFIX/lib/libbz2.a"
  $TRIPLE-ar rcs "$PREFIX/lib/libbz2.a" "$obj"/*.o
  install -m 644 "$src/bzlib.h" "$PREFIX/include/bzlib.h"
  cat >"$PREFIX/lib/pkgconfig/bzip2.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: bzip2
Description: Lossless, block-sorting data compression library
Version: ${version%%-*}
Libs: -L\${libdir} -lbz2
Cflags: -I\${includedir}
EOF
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
  cat >"$PREFIX/lib/pkgconfig/libarchive.pc" <<EOF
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
EOF
}

is_stale() {
  local p
  for p in "${stale[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

# The sources first, one apt-get at a time; then the builds, in parallel
# where they do not depend on each other.
declare -A SRC VERSION
for pkg in "${stale[@]}"; do
  VERSION[$pkg]=$(source_version "${BINARY[$pkg]}")
  if [ -z "${VERSION[$pkg]}" ]; then
    log "apt knows no package ${BINARY[$pkg]}; cannot tell which $pkg to build"
    exit 1
  fi
  log "fetching $pkg ${VERSION[$pkg]}"
  SRC[$pkg]=$(fetch_source "$pkg" "${VERSION[$pkg]}" 2>"$WORK/$pkg.fetch.log") || {
    cat "$WORK/$pkg.fetch.log" >&2
    exit 1
  }
done

# Builds $1 if it is stale; the stamp is written only once it is installed.
build() {
  local pkg=$1 started=$SECONDS
  is_stale "$pkg" || return 0
  log "building $pkg ${VERSION[$pkg]}"
  if ! "build_${pkg//-/_}" "${SRC[$pkg]}" "${VERSION[$pkg]}" >"$WORK/$pkg.log" 2>&1; then
    log "building $pkg failed; the end of its log ($WORK/$pkg.log):"
    tail -n 30 "$WORK/$pkg.log" >&2
    return 1
  fi
  stamp_key "$pkg" "${VERSION[$pkg]}" >"$STAMPS/$pkg"
  log "built $pkg ${VERSION[$pkg]} in $((SECONDS - started)) s"
}

# libarchive finds liblzma and bzip2 in the prefix when it is configured, so
# those two come first; libarchive's configure step alone takes most of the
# time.
{ build bzip2 && build xz-utils && build libarchive; } & chain=$!
build googletest & gtest=$!
status=0
wait $chain || status=1
wait $gtest || status=1
[ "$status" -eq 0 ] || exit 1
log "done; prefix $PREFIX"
echo "$PREFIX"
