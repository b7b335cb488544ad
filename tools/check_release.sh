#!/usr/bin/env bash
# Checks the release that tools/release.sh wrote into OUT, as a player gets
# it: unpacks both archives into UNPACKED (made afresh; dev.sh runs the
# end-to-end suites on the executables there), then fails unless
#  - OUT holds the two archives and SHA256SUMS, and the sums match;
#  - each archive holds one folder mod_merger-<version>/ with the
#    executable, README.txt and licenses/ (each part's text and an index),
#    the Windows one's texts with CR LF line ends, the Linux one's with LF;
#  - no executable holds a path of this machine (the checkout, the build
#    trees, the libraries' prefixes) and neither has symbols left;
#  - the Linux executable has no dynamic section and no interpreter, and
#    runs a whole merge in an empty root: a folder with nothing but the
#    executable, its folders with a data0.pak and mods (a ZIP, a 7z with a
#    .pak inside, a 7z whose file's name lies outside ASCII, a loose
#    script), and the mount point of /proc;
#  - the Windows executable imports Windows' own DLLs only and carries the
#    version resource (product name, description, file and product version
#    from VERSION) and the manifest (asInvoker, longPathAware).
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
linux_exe=$unpacked/linux/$name/mod_merger
windows_exe=$unpacked/windows/$name/mod_merger.exe

fail() { echo "check_release: FAILED: $*" >&2; exit 1; }
pass() { echo "check_release: $*"; }

check_listing() {
  [ "$(cd "$out" && ls)" = "$(printf '%s\n' SHA256SUMS "$tar_file" "$zip_file" | sort)" ] ||
    fail "$out holds $(cd "$out" && ls | tr '\n' ' ')"
  (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
  pass "the archives and SHA256SUMS, which match"
}

unpack() {
  rm -rf "$unpacked"
  mkdir -p "$unpacked/windows" "$unpacked/linux"
  unzip -q "$out/$zip_file" -d "$unpacked/windows"
  tar -xzf "$out/$tar_file" -C "$unpacked/linux"
}

# check_content PLATFORM EXE_NAME LINE_END: LINE_END is crlf or lf.
check_content() {
  local platform=$1 exe_name=$2 line_end=$3 dir="$unpacked/$1" text
  [ "$(ls "$dir")" = "$name" ] || fail "the $platform archive does not hold just the folder $name"
  for text in "$exe_name" README.txt licenses/README.txt licenses/libarchive.txt licenses/zlib.txt \
              licenses/bzip2.txt licenses/xz.txt licenses/libdeflate.txt licenses/gcc-runtime.txt; do
    [ -s "$dir/$name/$text" ] || fail "the $platform archive lacks $name/$text"
  done
  grep -qx "mod_merger $version.*" "$dir/$name/README.txt" || fail "the $platform README.txt does not name $version"
  while IFS= read -r -d '' text; do
    if [ "$line_end" = crlf ]; then
      ! grep -q $'[^\r]$\|^$' "$text" || fail "$text has a line end without CR"
    else
      ! grep -q $'\r' "$text" || fail "$text has a CR"
    fi
  done < <(find "$dir/$name" -name '*.txt' -print0)
  pass "the $platform archive's folder, executable, README.txt and licences ($line_end line ends)"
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
# no locale, nothing but the executable, its folders and /proc.
check_linux_empty_root() {
  local stage="$unpacked/empty-root" mods names member transcript status=0
  local exotic=$'textures/Gr\xc3\xbc\xc3\x9fe.txt'
  bash tools/stage_sample.sh "$linux_exe" "$stage" >/dev/null
  mods="$stage/02_Put_Mods_Here"
  mkdir -p "$stage/proc" "$unpacked/exotic/textures"
  echo "a file whose name lies outside ASCII" >"$unpacked/exotic/$exotic"
  (cd "$unpacked/exotic" && 7zz a -bd -bso0 -bsp0 "$mods/Exotic.7z" textures)
  local as_user=()
  [ "$(id -u)" -eq 0 ] || as_user=(-r)
  # Two conflicts in the sample: a parameter and a file.
  transcript=$(printf '1\n1\n\n' | unshare "${as_user[@]}" -m -p -f --root="$stage" --mount-proc /mod_merger 2>&1) ||
    status=$?
  [ "$status" -eq 0 ] || fail "the Linux executable ended with $status in an empty root: $transcript"
  grep -q "=== Utility finished successfully! ===" <<<"$transcript" || fail "no merge in an empty root: $transcript"
  names=$(unzip -Z1 "$stage/OUTPUT_Merged_Mod/data3.pak")
  for member in scripts/player/player_variables.scr sounds/heartbeat.txt ui/hud_colors.txt "$exotic"; do
    grep -qxF "$member" <<<"$names" || fail "data3.pak made in an empty root lacks $member: $names"
  done
  pass "the Linux executable merges the sample in an empty root, a 7z name outside ASCII included"
}

check_windows() {
  local resources
  bash tools/check_windows_imports.sh "$windows_exe" >/dev/null || fail "the Windows executable imports other DLLs"
  [ -z "$(x86_64-w64-mingw32-nm "$windows_exe" 2>/dev/null)" ] || fail "the Windows executable is not stripped"
  check_no_paths "$windows_exe"
  resources=$(x86_64-w64-mingw32-windres -i "$windows_exe" -O rc)
  for wanted in '"ProductName", "mod_merger"' '"FileDescription", "' "\"FileVersion\", \"$version\"" \
                "\"ProductVersion\", \"$version\"" "FILEVERSION ${version//./, }, 0" \
                'requestedExecutionLevel level=""asInvoker""' \
                '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>'; do
    grep -qF "$wanted" <<<"$resources" || fail "the Windows executable's resources lack $wanted"
  done
  pass "the Windows executable imports system DLLs only, is stripped, and has its version resource and manifest"
}

check_listing
unpack
check_content windows mod_merger.exe crlf
check_content linux mod_merger lf
check_linux_static
check_linux_empty_root
check_windows
