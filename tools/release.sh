#!/usr/bin/env bash
# Builds the release a player downloads into OUT (build/release by default),
# which afterwards holds exactly:
#
#   mod_merger-<version>-windows-x64.zip    mod_merger.exe: static, stripped,
#                                           with icon, manifest and version
#                                           resource
#   mod_merger-<version>-linux-x64.tar.gz   mod_merger: static (no dynamic
#                                           section, no shared library), stripped
#   mod_merger-<version>-source.tar.gz      the source it was built from
#   glibc_<debian version>.dsc and the      the source of the C library in
#   files it lists                          the Linux executable, as Debian
#                                           ships it
#   SHA256SUMS                              of all of them
#
# Each executable's archive holds one folder, mod_merger-<version>/, with the
# executable, the player's text README.txt (packaging/README.txt), LICENSE,
# THIRD-PARTY-NOTICES.txt (each library built in, the Debian version it was
# built from and its licence file) and licenses/, the licence texts of
# everything linked in, from the Debian packages' copyright files; in the
# Windows archive every text has CR LF line ends. <version> is the first
# line of VERSION.
#
# The C library is under the LGPL, which asks that whoever gets the Linux
# executable can link it again with a changed C library: the program's
# source and glibc's are offered in the same place as the download. The
# source archive holds the files of tools/source_files.sh, with
# SOURCE_DATE_EPOCH and a README.txt (packaging/source-README.txt) at its
# top; built from that archive unpacked, without git, the release comes out
# the same.
#
# The executables come from build trees of their own, build/package/linux
# (cmake/linux-static-x86_64.cmake) and build/package/windows, without tests;
# the libraries from tools/linux_deps.sh and tools/windows_deps.sh.
#
# Reproducible: the same commit gives the same bytes in OUT from any
# checkout folder. Paths are mapped away in the objects
# (MOD_MERGER_REPRODUCIBLE); SOURCE_DATE_EPOCH (unless set, the commit's
# time in a git checkout, or else the file SOURCE_DATE_EPOCH of an unpacked
# source archive) is the time stamp in the PE header (strip takes it from
# there; the link writes none) and every time stamp in the archives, whose
# entries come in a fixed order with fixed modes and owners; gzip stores no
# name or time. tools/check_reproducible.sh compares two builds.
#
# Usage: tools/release.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build/release}")
version=$(head -n1 VERSION)
name=mod_merger-$version
jobs=$(nproc)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ -e .git ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  else
    SOURCE_DATE_EPOCH=$(cat SOURCE_DATE_EPOCH)
  fi
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022

# The parts built into each executable, one line each, LICENCE|COPYRIGHT|
# VERSION|WHAT: the licence file's name in licenses/ (without .txt), the
# Debian package whose copyright file covers the part, where its version
# comes from (built:PKG, the library recipe's stamp for source package PKG;
# installed:PACKAGE, the source version of that installed package), and
# what the part is. Both executables hold libarchive, zlib, bzip2, liblzma,
# libdeflate and the compiler's runtime (libstdc++, libgcc); the Linux one
# glibc, the Windows one mingw-w64's runtime and its winpthreads.
LINUX_PARTS=(
  "libarchive|libarchive-dev|built:libarchive|libarchive, which reads the 7z archives"
  "zlib|zlib1g-dev|built:zlib|zlib"
  "bzip2|libbz2-dev|built:bzip2|libbz2, of bzip2"
  "xz|liblzma-dev|built:xz-utils|liblzma, of XZ Utils"
  "libdeflate|libdeflate-dev|built:libdeflate|libdeflate, which compresses data3.pak"
  "gcc-runtime|libstdc++-12-dev|installed:libstdc++-12-dev|libstdc++ and libgcc, the runtime of GCC"
  "glibc|libc6-dev|installed:libc6-dev|the GNU C Library (glibc)")
WINDOWS_PARTS=(
  "libarchive|libarchive-dev|built:libarchive|libarchive, which reads the 7z archives"
  "zlib|libz-mingw-w64-dev|installed:libz-mingw-w64-dev|zlib"
  "bzip2|libbz2-dev|built:bzip2|libbz2, of bzip2"
  "xz|liblzma-dev|built:xz-utils|liblzma, of XZ Utils"
  "libdeflate|libdeflate-dev|built:libdeflate|libdeflate, which compresses data3.pak"
  "gcc-runtime|g++-mingw-w64-x86-64-posix|installed:g++-mingw-w64-x86-64-posix|libstdc++ and libgcc, the runtime of GCC"
  "mingw-w64|mingw-w64-x86-64-dev|installed:mingw-w64-x86-64-dev|the runtime of mingw-w64 and its winpthreads")

log() { echo "release: $*" >&2; }

# build_tree DIR CMAKE_OPTIONS...: a Release build of the executable alone.
build_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOD_MERGER_TESTS=OFF -DMOD_MERGER_REPRODUCIBLE=ON \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

# The libraries' prefixes, which linux_deps.sh and windows_deps.sh print
# last.
build_executables() {
  linux_deps=$(bash tools/linux_deps.sh | tail -n1)
  windows_deps=$(bash tools/windows_deps.sh | tail -n1)
  log "building build/package/linux and build/package/windows"
  build_tree build/package/linux -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-static-x86_64.cmake"
  build_tree build/package/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DMOD_MERGER_RUN_WITH_WINE=OFF
}

# copy_licenses DEST PART...: each part's copyright file as LICENCE.txt,
# then every licence text under /usr/share/common-licenses that those files
# refer to, by its own name (GPL, a link to GPL-3, as GPL-3); prints the
# names of those texts.
copy_licenses() {
  local dest=$1 part licence copyright text
  shift
  mkdir -p "$dest"
  for part in "$@"; do
    IFS='|' read -r licence copyright _ <<<"$part"
    cp "/usr/share/doc/$copyright/copyright" "$dest/$licence.txt"
  done
  for text in $(grep -oh '/usr/share/common-licenses/[A-Za-z0-9.+-]*' "$dest"/*.txt | sed 's/\.*$//' | sort -u); do
    text=$(readlink -f "$text")
    cp "$text" "$dest/$(basename "$text").txt"
    echo "$(basename "$text").txt"
  done | sort -u
}

# The Debian version a part was built from, as its VERSION field says
# (LINUX_PARTS); PREFIX is the libraries' prefix of its executable.
part_version() {  # part_version VERSION_FIELD PREFIX
  case $1 in
    built:*) sed -n 's/^source=\([^ ]*\).*/\1/p' "$2/stamps/${1#built:}" ;;
    installed:*) dpkg-query -W -f='${source:Version}' "${1#installed:}" ;;
  esac
}

installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# The source package of a part's version: built:PKG names it, an installed
# package has its own.
part_source() {
  case $1 in
    built:*) echo "${1#built:}" ;;
    installed:*) dpkg-query -W -f='${source:Package}' "${1#installed:}" ;;
  esac
}

# write_notices PLATFORM PREFIX TEXTS PART...: THIRD-PARTY-NOTICES.txt,
# every part with its Debian source version and licence file, and for the
# Linux executable where the C library's source is.
write_notices() {
  local platform=$1 prefix=$2 texts=$3 part licence field what number
  shift 3
  echo "Third-party parts of mod_merger $version"
  echo "========================================"
  echo
  echo "mod_merger is under the MIT licence (LICENSE). Its executable has these"
  echo "libraries built in, each made from the Debian source package and"
  echo "version named (built from it for mod_merger, or linked in from the"
  echo "Debian package named); each one's copyright and licence terms are in"
  echo "the licence file named, Debian's copyright file of its package:"
  for part in "$@"; do
    IFS='|' read -r licence _ field what <<<"$part"
    number=$(part_version "$field" "$prefix")
    [ -n "$number" ] || { log "no version for $what ($field)"; exit 1; }
    echo
    echo "  $what"
    echo "    source: $(part_source "$field") $number"
    if [[ $field == installed:* ]]; then
      echo "    package: ${field#installed:} $(installed_version "${field#installed:}")"
    fi
    echo "    licence: licenses/$licence.txt"
  done
  echo
  echo "The licence texts that those files refer to are in licenses/ too:"
  echo "$texts" | sed 's/^/  licenses\//'
  if [ "$platform" = linux ]; then
    echo
    echo "The GNU C Library is under the GNU Lesser General Public License,"
    echo "version 2.1 or later. The source of this version of mod_merger"
    echo "($name-source.tar.gz) and the source of the C library as Debian"
    echo "ships it ($(basename "$glibc_dsc") and the files it lists) are"
    echo "offered for download in the same place as this archive; the"
    echo "source's README.txt says how to link the program with a changed C"
    echo "library."
  fi
}

# stage PLATFORM EXE STRIP PREFIX PART...: the archive's folder in
# build/package/stage/PLATFORM, with fixed modes and time stamps.
stage() {
  local platform=$1 exe=$2 strip=$3 prefix=$4 texts
  shift 4
  local dir="build/package/stage/$platform/$name"
  rm -rf "build/package/stage/$platform"
  mkdir -p "$dir"
  "$strip" --strip-all -o "$dir/$(basename "$exe")" "$exe"
  sed "s/@VERSION@/$version/" packaging/README.txt >"$dir/README.txt"
  cp LICENSE "$dir/LICENSE"
  texts=$(copy_licenses "$dir/licenses" "$@")
  write_notices "$platform" "$prefix" "$texts" "$@" >"$dir/THIRD-PARTY-NOTICES.txt"
  if [ "$platform" = windows ]; then
    find "$dir" \( -name '*.txt' -o -name LICENSE \) -exec sed -i 's/\r*$/\r/' {} +
  fi
  find "$dir" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
  chmod 755 "$dir/$(basename "$exe")"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The entries in byte order of their names, directories included; zip -X
# leaves out the owner and the extra time stamps, so the DOS time (in UTC
# here) and the mode are all that is kept of a file besides its bytes.
write_zip() {
  local platform=$1 archive=$2
  (cd "build/package/stage/$platform" && find "$name" | sort | zip -q -X -9 -@ "$archive")
}

write_tar_gz() {
  local platform=$1 archive=$2
  tar -C "build/package/stage/$platform" --sort=name --format=ustar --mtime="@$SOURCE_DATE_EPOCH" \
    --owner=0 --group=0 --numeric-owner -cf - "$name" | gzip -9 -n >"$archive"
}

# The source archive's folder in build/package/stage/source: the source's
# files as they are, the time stamp and the archive's README.txt.
stage_source() {
  local dir="build/package/stage/source/$name"
  rm -rf build/package/stage/source
  mkdir -p "$dir"
  bash tools/source_files.sh | tar --null -T - -cf - | tar -xf - -C "$dir"
  echo "$SOURCE_DATE_EPOCH" >"$dir/SOURCE_DATE_EPOCH"
  sed "s/@VERSION@/$version/" packaging/source-README.txt >"$dir/README.txt"
  chmod -R u=rwX,go=rX "$dir"
  find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The C library's source that tools/linux_deps.sh keeps, checked to be that
# of the libc6-dev installed, whose libc.a the Linux executable links.
find_glibc_source() {
  local installed kept
  installed=$(dpkg-query -W -f='${source:Version}' libc6-dev)
  kept=$(cat "$linux_deps/stamps/source-glibc")
  [ "$installed" = "$kept" ] || { log "glibc's kept source is $kept, libc6-dev is of $installed"; exit 1; }
  glibc_dsc=$(ls "$linux_deps/sources/glibc/"*.dsc)
}

build_executables
find_glibc_source
stage linux build/package/linux/mod_merger strip "$linux_deps" "${LINUX_PARTS[@]}"
stage windows build/package/windows/mod_merger.exe x86_64-w64-mingw32-strip "$windows_deps" "${WINDOWS_PARTS[@]}"
stage_source
rm -rf "$out"
mkdir -p "$out"
write_zip windows "$out/$name-windows-x64.zip"
write_tar_gz linux "$out/$name-linux-x64.tar.gz"
write_tar_gz source "$out/$name-source.tar.gz"
cp "$linux_deps/sources/glibc/"* "$out/"
(cd "$out" && sha256sum $(ls | grep -vx SHA256SUMS) >SHA256SUMS.tmp && mv SHA256SUMS.tmp SHA256SUMS)
log "wrote $out:"
(cd "$out" && ls -l) >&2
