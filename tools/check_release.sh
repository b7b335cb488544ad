#!/usr/bin/env bash
# Checks the release that tools/release.sh wrote into OUT, as a player gets
# it: unpacks both archives into UNPACKED (made afresh; dev.sh runs the
# end-to-end suites on the executables there), then fails unless
#  - OUT holds the two archives, the source archive, glibc's .dsc with the
#    files it lists and SHA256SUMS, and the sums of all of them match;
#  - each archive holds one folder mod_merger-<version>/ with the
#    executable, README.txt, LICENSE (the project's), THIRD-PARTY-NOTICES.txt
#    (with the versions of the Debian packages the parts come from, glibc's
#    that of the .dsc) and licenses/ (each part's text), the Windows one's
#    texts with CR LF line ends, the Linux one's with LF;
#  - the source archive holds one folder with the source, its
#    SOURCE_DATE_EPOCH and README.txt;
#  - no executable holds a path of this machine (the checkout, the build
#    trees, the libraries' prefixes) and neither has symbols left;
#  - the Linux executable has no dynamic section and no interpreter, and
#    runs a whole merge in an empty root: a folder with nothing but the
#    executable, its folders with a data0.pak and mods (a ZIP, a 7z with a
#    .pak inside, a 7z whose file's name lies outside ASCII, a loose
#    script), and the mount point of /proc; there without /proc too, and
#    with a /proc/self/exe that is no link, started by a relative path from
#    another folder; and where nothing tells it its own file (started from
#    a descriptor, without /proc), it tells a critical error and waits for
#    Enter;
#  - the Windows executable imports Windows' own DLLs only and carries the
#    version resource (company and product name, description, copyright
#    line from LICENSE, file and product version from VERSION), the icon
#    that tools/make_icon.py draws, and the manifest (asInvoker,
#    longPathAware, UTF-8 as its code page, supportedOS of Windows 10 and
#    11).
# Usage: tools/check_release.sh OUT UNPACKED
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath "$1")
unpacked=$(realpath -m "$2")
version=$(head -n1 VERSION)
name=mod_merger-$version
zip_file=$name-windows-x64.zip
tar_file=$name-linux-x64.tar.gz
source_file=$name-source.tar.gz
linux_exe=$unpacked/linux/$name/mod_merger
windows_exe=$unpacked/windows/$name/mod_merger.exe
glibc_version=$(dpkg-query -W -f='${source:Version}' libc6-dev)
glibc_dsc=glibc_${glibc_version#*:}.dsc

fail() { echo "check_release: FAILED: $*" >&2; exit 1; }
pass() { echo "check_release: $*"; }

# The files a .dsc lists: the lines after "Files:" that begin with a space,
# whose third field is the name.
dsc_files() {
  sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$1" | awk '{ print $3 }'
}

check_listing() {
  local expected
  [ -f "$out/$glibc_dsc" ] || fail "$out lacks $glibc_dsc, the source of the glibc that libc6-dev installs"
  expected=$({ printf '%s\n' SHA256SUMS "$tar_file" "$zip_file" "$source_file" "$glibc_dsc"
               dsc_files "$out/$glibc_dsc"; } | LC_ALL=C sort)
  [ "$(cd "$out" && LC_ALL=C ls)" = "$expected" ] || fail "$out holds $(cd "$out" && ls | tr '\n' ' ')"
  [ "$(awk '{ print $2 }' "$out/SHA256SUMS" | LC_ALL=C sort)" = "$(grep -vx SHA256SUMS <<<"$expected")" ] ||
    fail "SHA256SUMS does not list every other file"
  (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
  pass "the archives, the source archive, glibc's source and SHA256SUMS, which match"
}

unpack() {
  rm -rf "$unpacked"
  mkdir -p "$unpacked/windows" "$unpacked/linux" "$unpacked/source"
  unzip -q "$out/$zip_file" -d "$unpacked/windows"
  tar -xzf "$out/$tar_file" -C "$unpacked/linux"
  tar -xzf "$out/$source_file" -C "$unpacked/source"
}

# check_content PLATFORM EXE_NAME LINE_END: LINE_END is crlf or lf.
check_content() {
  local platform=$1 exe_name=$2 line_end=$3 dir="$unpacked/$1" text
  [ "$(ls "$dir")" = "$name" ] || fail "the $platform archive does not hold just the folder $name"
  for text in "$exe_name" README.txt LICENSE THIRD-PARTY-NOTICES.txt licenses/libarchive.txt licenses/zlib.txt \
              licenses/bzip2.txt licenses/xz.txt licenses/libdeflate.txt licenses/gcc-runtime.txt; do
    [ -s "$dir/$name/$text" ] || fail "the $platform archive lacks $name/$text"
  done
  grep -qx "mod_merger $version.*" "$dir/$name/README.txt" || fail "the $platform README.txt does not name $version"
  cmp -s <(tr -d '\r' <"$dir/$name/LICENSE") LICENSE || fail "the $platform archive's LICENSE is not the project's"
  check_notices "$platform" "$dir/$name"
  while IFS= read -r -d '' text; do
    if [ "$line_end" = crlf ]; then
      ! grep -q $'[^\r]$\|^$' "$text" || fail "$text has a line end without CR"
    else
      ! grep -q $'\r' "$text" || fail "$text has a CR"
    fi
  done < <(find "$dir/$name" -name '*.txt' -print0)
  pass "the $platform archive's folder, executable, README.txt and licences ($line_end line ends)"
}

# check_notices PLATFORM FOLDER: every licence file the notices name is
# there, and each part names a Debian source version; the Linux one names
# glibc at the version of its source in OUT.
check_notices() {
  local platform=$1 notices="$2/THIRD-PARTY-NOTICES.txt" file parts
  for file in $(grep -o 'licenses/[^ ]*\.txt' "$notices" | tr -d '\r'); do
    [ -s "$2/$file" ] || fail "the $platform notices name $file, which the archive lacks"
  done
  parts=$(grep -c '^    licence: licenses/' "$notices")
  [ "$parts" -gt 0 ] && [ "$(grep -cE '^    source: [a-z0-9.+-]+ [0-9][^ ]*'$'\r''?$' "$notices")" -eq "$parts" ] ||
    fail "a part of the $platform notices has no Debian version"
  if [ "$platform" = linux ]; then
    grep -qx "    source: glibc $glibc_version" "$notices" || fail "the Linux notices do not name glibc $glibc_version"
    grep -qF "$glibc_dsc" "$notices" || fail "the Linux notices do not say where glibc's source is"
  fi
}

check_source() {
  local dir="$unpacked/source"
  [ "$(ls "$dir")" = "$name" ] || fail "the source archive does not hold just the folder $name"
  for file in README.txt SOURCE_DATE_EPOCH LICENSE dev.sh tools/release.sh src/mod_merger.cpp; do
    [ -s "$dir/$name/$file" ] || fail "the source archive lacks $name/$file"
  done
  grep -q 'changed C library' "$dir/$name/README.txt" || fail "the source's README.txt does not say how to relink"
  ! [ -e "$dir/$name/.git" ] || fail "the source archive holds .git"
  pass "the source archive's folder, README.txt and SOURCE_DATE_EPOCH"
}

# No path of this machine in an executable: the program's own __FILE__
# strings and the libraries' would carry one.
check_no_paths() {
  local exe=$1 path
  for path in "$root" "$HOME/.cache/mod_merger" /tmp/mod_merger-; do
    ! grep -qaF "$path" "$exe" || fail "$exe holds the path $path"
  done
  pass "$(basename "$exe") holds no path of the build"
}

check_linux_static() {
  local dynamic
  dynamic=$(readelf -d "$linux_exe" | sed '/^$/d')
  [ -z "$dynamic" ] || [ "$dynamic" = "There is no dynamic section in this file." ] ||
    fail "the Linux executable has a dynamic section: $dynamic"
  ! readelf -lW "$linux_exe" | grep -q INTERP || fail "the Linux executable names an interpreter"
  [ -z "$(readelf -SW "$linux_exe" | grep -E '\.symtab|\.debug')" ] || fail "the Linux executable is not stripped"
  check_no_paths "$linux_exe"
  pass "the Linux executable has no dynamic section and no interpreter, and is stripped"
}

# The sample game folder of tools/stage_sample.sh, with one 7z mod more
# whose file's name is outside ASCII, as the root of a mount namespace of
# its own (a user namespace as well, unless run as root): no /usr, no /lib,
# no locale, nothing but the executable, its folders and /proc, which
# check_linux_empty_root's runs set up as each needs.
empty_root="$unpacked/empty-root"
as_user=()
[ "$(id -u)" -eq 0 ] || as_user=(-r)

stage_empty_root() {
  local exotic=$1
  bash tools/stage_sample.sh "$linux_exe" "$empty_root" >/dev/null
  mkdir -p "$unpacked/exotic/textures"
  echo "a file whose name lies outside ASCII" >"$unpacked/exotic/$exotic"
  (cd "$unpacked/exotic" && 7zz a -bd -bso0 -bsp0 "$empty_root/02_Put_Mods_Here/Exotic.7z" textures)
}

# merge_in_empty_root WHAT EXOTIC UNSHARE_OPTIONS... -- COMMAND...: a whole
# merge of the sample there, answering its two questions (a parameter and a
# file), which leaves a data3.pak with every member.
merge_in_empty_root() {
  local what=$1 exotic=$2 options=() transcript status=0 names member
  shift 2
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  rm -f "$empty_root/OUTPUT_Merged_Mod/data3.pak"
  transcript=$(printf '1\n1\n\n' | unshare "${as_user[@]}" -m -p -f --root="$empty_root" "${options[@]}" "$@" 2>&1) ||
    status=$?
  [ "$status" -eq 0 ] || fail "the Linux executable ended with $status in an empty root $what: $transcript"
  grep -q "=== Utility finished successfully! ===" <<<"$transcript" || fail "no merge in an empty root $what: $transcript"
  names=$(unzip -Z1 "$empty_root/OUTPUT_Merged_Mod/data3.pak")
  for member in scripts/player/player_variables.scr sounds/heartbeat.txt ui/hud_colors.txt "$exotic"; do
    grep -qxF "$member" <<<"$names" || fail "data3.pak made in an empty root $what lacks $member: $names"
  done
}

# Started from a descriptor (fexecve), without /proc, the program has no
# name of its own file: the path it was started by is /dev/fd/9, which does
# not exist there, and argv[0] is a bare name. It tells so as a critical
# error, waits for Enter and makes no folder.
check_linux_no_own_name() {
  local expected transcript status=0 message
  message="cannot find the program's own folder: '/proc/self/exe' cannot be read (No such file or directory),"
  message+=" and no file lies at the names it was started under ('/dev/fd/9')"
  expected=$(printf '\nA critical error occurred: %s\n\nPress Enter to exit...' "$message")
  transcript=$(unshare "${as_user[@]}" -m python3 -c '
import os, sys
fd = os.open(sys.argv[1] + "/mod_merger", os.O_RDONLY)
os.dup2(fd, 9)
os.chroot(sys.argv[1])
os.chdir("/")
os.execve(9, ["mod_merger"], {})' "$empty_root" </dev/null 2>/dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "the Linux executable without a name of its own file ended with $status: $transcript"
  [ "$transcript" = "$expected" ] || fail "the Linux executable without a name of its own file printed: $transcript"
  [ "$(ls "$empty_root")" = mod_merger ] || fail "the Linux executable without a name of its own file made $(ls "$empty_root")"
}

check_linux_empty_root() {
  local exotic=$'textures/Gr\xc3\xbc\xc3\x9fe.txt'
  stage_empty_root "$exotic"
  mkdir -p "$empty_root/proc"
  merge_in_empty_root "with /proc" "$exotic" --mount-proc -- /mod_merger
  rmdir "$empty_root/proc"
  merge_in_empty_root "without /proc" "$exotic" -- /mod_merger
  mkdir -p "$empty_root/proc/self"
  echo "no link" >"$empty_root/proc/self/exe"
  merge_in_empty_root "whose /proc/self/exe is no link" "$exotic" --wd=/02_Put_Mods_Here -- ../mod_merger
  pass "the Linux executable merges the sample in an empty root, a 7z name outside ASCII included," \
    "with /proc, without it, and with a /proc/self/exe that is no link"
  rm -rf "$empty_root" && mkdir -p "$empty_root"
  cp "$linux_exe" "$empty_root/mod_merger"
  check_linux_no_own_name
  pass "the Linux executable that cannot tell its own file says so as a critical error and waits for Enter"
}

# The icon in the executable is the one tools/make_icon.py draws: each of
# its images lies in the executable byte for byte (an .ico's images are
# stored as they are, each as a resource of its own).
check_windows_icon() {
  python3 tools/make_icon.py "$unpacked/icon.ico"
  python3 - "$unpacked/icon.ico" "$windows_exe" <<'PY' || fail "the Windows executable lacks the icon's images"
import struct, sys
icon, exe = (open(path, "rb").read() for path in sys.argv[1:])
count = struct.unpack_from("<H", icon, 4)[0]
for entry in range(count):
    size, offset = struct.unpack_from("<II", icon, 6 + 16 * entry + 8)
    if icon[offset:offset + size] not in exe:
        sys.exit("image %d (%d bytes) is not in the executable" % (entry, size))
PY
}

check_windows() {
  local resources copyright
  bash tools/check_windows_imports.sh "$windows_exe" >/dev/null || fail "the Windows executable imports other DLLs"
  [ -z "$(x86_64-w64-mingw32-nm "$windows_exe" 2>/dev/null)" ] || fail "the Windows executable is not stripped"
  check_no_paths "$windows_exe"
  resources=$(x86_64-w64-mingw32-windres -i "$windows_exe" -O rc)
  copyright=$(grep -m1 '^Copyright ' LICENSE)
  for wanted in '"ProductName", "mod_merger"' '"FileDescription", "' "\"FileVersion\", \"$version\"" \
                "\"ProductVersion\", \"$version\"" "FILEVERSION ${version//./, }, 0" \
                '"CompanyName", "mod_merger authors"' "\"LegalCopyright\", \"$copyright\"" \
                'requestedExecutionLevel level=""asInvoker""' \
                '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
                '<activeCodePage xmlns=""http://schemas.microsoft.com/SMI/2019/WindowsSettings"">UTF-8</activeCodePage>' \
                '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>'; do
    grep -qF "$wanted" <<<"$resources" || fail "the Windows executable's resources lack $wanted"
  done
  grep -qF "1 14 /* RT_GROUP_ICON */" <<<"$resources" || fail "the Windows executable has no icon"
  check_windows_icon
  pass "the Windows executable imports system DLLs only, is stripped, and has its icon, version resource and manifest"
}

check_listing
unpack
check_content windows mod_merger.exe crlf
check_content linux mod_merger lf
check_source
check_linux_static
check_linux_empty_root
check_windows
