#!/usr/bin/env bash
# Builds the release a player downloads into OUT (build/release by default),
# which afterwards holds exactly:
#
#   mod_merger-<version>-windows-x64.zip    mod_merger.exe: static, stripped,
#                                           with manifest and version resource
#   mod_merger-<version>-linux-x64.tar.gz   mod_merger: static (no dynamic
#                                           section, no shared library), stripped
#   SHA256SUMS                              of both
#
# Each archive holds one folder, mod_merger-<version>/, with the executable,
# the player's text README.txt (packaging/README.txt; CR LF line ends in the
# Windows archive, as every text there) and licenses/, the licence texts of
# everything linked in, from the Debian packages' copyright files.
# <version> is the first line of VERSION.
#
# The executables come from build trees of their own, build/package/linux
# (cmake/linux-static-x86_64.cmake) and build/package/windows, without tests;
# the libraries from tools/linux_deps.sh and tools/windows_deps.sh.
#
# Reproducible: the same commit gives the same bytes in OUT from any
# checkout folder. Paths are mapped away in the objects
# (MOD_MERGER_REPRODUCIBLE); SOURCE_DATE_EPOCH (the commit's time unless set)
# is the time stamp in the PE header (strip takes it from there; the link
# writes none) and every time stamp in the archives, whose entries come in a
# fixed order with fixed modes and owners; gzip stores no name or time.
# tools/check_reproducible.sh compares two builds.
#
# Usage: tools/release.sh [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build/release}")
version=$(head -n1 VERSION)
name=mod_merger-$version
jobs=$(nproc)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
umask 022

# Licence texts per archive: the file's name in licenses/ and the Debian
# package whose copyright file covers that part. Both executables hold
# libarchive, zlib, bzip2, liblzma, libdeflate and the compiler's runtime
# (libstdc++, libgcc); the Linux one glibc, the Windows one mingw-w64's
# runtime and its winpthreads.
LINUX_LICENSES=(libarchive:libarchive-dev zlib:zlib1g-dev bzip2:libbz2-dev xz:liblzma-dev
                libdeflate:libdeflate-dev gcc-runtime:libstdc++-12-dev glibc:libc6-dev)
WINDOWS_LICENSES=(libarchive:libarchive-dev zlib:libz-mingw-w64-dev bzip2:libbz2-dev xz:liblzma-dev
                  libdeflate:libdeflate-dev gcc-runtime:g++-mingw-w64-x86-64-posix mingw-w64:mingw-w64-x86-64-dev)

log() { echo "release: $*" >&2; }

# build_tree DIR CMAKE_OPTIONS...: a Release build of the executable alone.
build_tree() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOD_MERGER_TESTS=OFF -DMOD_MERGER_REPRODUCIBLE=ON \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

build_executables() {
  bash tools/linux_deps.sh >/dev/null
  bash tools/windows_deps.sh >/dev/null
  log "building build/package/linux and build/package/windows"
  build_tree build/package/linux -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-static-x86_64.cmake"
  build_tree build/package/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DMOD_MERGER_RUN_WITH_WINE=OFF
}

# copy_licenses DEST NAME:PACKAGE...: each package's copyright file as
# NAME.txt, then every licence text under /usr/share/common-licenses that
# those files refer to, by its own name (GPL, a link to GPL-3, as GPL-3),
# and an index.
copy_licenses() {
  local dest=$1 entry text texts=()
  shift
  mkdir -p "$dest"
  for entry in "$@"; do
    cp "/usr/share/doc/${entry#*:}/copyright" "$dest/${entry%%:*}.txt"
  done
  for text in $(grep -oh '/usr/share/common-licenses/[A-Za-z0-9.+-]*' "$dest"/*.txt | sed 's/\.*$//' | sort -u); do
    text=$(readlink -f "$text")
    cp "$text" "$dest/$(basename "$text").txt"
    texts+=("$(basename "$text").txt")
  done
  {
    echo "The licences of the parts built into mod_merger, as Debian states them"
    echo "in the copyright files of its packages:"
    echo
    for entry in "$@"; do
      printf '  %-16s from the Debian package %s\n' "${entry%%:*}.txt" "${entry#*:}"
    done
    echo
    echo "The licence texts these files refer to (in /usr/share/common-licenses):"
    echo
    printf '  %s\n' "${texts[@]}" | sort -u
  } >"$dest/README.txt"
}

# stage PLATFORM EXE STRIP LICENSES...: the archive's folder in
# build/package/stage/PLATFORM, with fixed modes and time stamps.
stage() {
  local platform=$1 exe=$2 strip=$3
  shift 3
  local dir="build/package/stage/$platform/$name"
  rm -rf "build/package/stage/$platform"
  mkdir -p "$dir"
  "$strip" --strip-all -o "$dir/$(basename "$exe")" "$exe"
  sed "s/@VERSION@/$version/" packaging/README.txt >"$dir/README.txt"
  copy_licenses "$dir/licenses" "$@"
  if [ "$platform" = windows ]; then
    find "$dir" -name '*.txt' -exec sed -i 's/\r*$/\r/' {} +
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

build_executables
stage linux build/package/linux/mod_merger strip "${LINUX_LICENSES[@]}"
stage windows build/package/windows/mod_merger.exe x86_64-w64-mingw32-strip "${WINDOWS_LICENSES[@]}"
rm -rf "$out"
mkdir -p "$out"
write_zip windows "$out/$name-windows-x64.zip"
write_tar_gz linux "$out/$name-linux-x64.tar.gz"
(cd "$out" && sha256sum "$name-windows-x64.zip" "$name-linux-x64.tar.gz" >SHA256SUMS)
log "wrote $out:"
(cd "$out" && ls -l) >&2
