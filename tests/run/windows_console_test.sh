#!/usr/bin/env bash
# The Windows executable in a real console: Wine's console on a pseudo-
# terminal, which the program reads and writes in UTF-16 like a Windows one.
# A mod name outside ASCII must be shown as it is, and a reply in
# Arabic-Indic digits must pick its option.
# Usage: windows_console_test.sh EXE   (Wine's WINEPREFIX set up beforehand)
set -euo pipefail
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAILED: $*"; echo "--- console ---"; cat "$dir/console.txt"; exit 1; }

mkdir -p "$dir/01_Original_Game_File" "$dir/02_Put_Mods_Here" "$dir/base/scripts/player"
cp "$exe" "$dir/mod_merger.exe"
printf 'Param("Speed", "1");\n' >"$dir/base/scripts/player/player_variables.scr"
(cd "$dir/base" && zip -q -r ../01_Original_Game_File/data0.pak scripts)
name='Sprïnt€_player_variables.scr'
printf 'Param("Speed", "2");\n' >"$dir/02_Put_Mods_Here/$name"
printf 'Param("Speed", "3");\n' >"$dir/02_Put_Mods_Here/other_player_variables.scr"

# Keys are typed once the console shows what they answer (typed ahead, the
# terminal's line discipline would turn Enter into a line feed first). The
# keyboard stays connected until the program has ended: script ends the
# session when its input does.
type_after() {  # type_after TEXT KEYS: wait for TEXT on the console, then type KEYS
  until grep -qF "$1" "$dir/raw.txt" 2>/dev/null; do sleep 0.2; done
  printf '%b' "$2"
}
mkfifo "$dir/keys"
{
  type_after 'desired option' '\xd9\xa1\r'  # U+0661 ARABIC-INDIC DIGIT ONE, Enter
  type_after 'Press Enter' '\r'
  exec sleep 120  # so that killing $keyboard ends the wait itself
} >"$dir/keys" 2>/dev/null &
keyboard=$!
LC_ALL=C.UTF-8 timeout 120 script -qfec "wine '$dir/mod_merger.exe'" "$dir/raw.txt" <"$dir/keys" >/dev/null || true
kill "$keyboard" 2>/dev/null || true
# Without the console's cursor and colour sequences and carriage returns.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$dir/raw.txt" >"$dir/console.txt"

grep -qF "(from $name)" "$dir/console.txt" || fail "the mod's name is not shown as '$name'"
grep -qF 'Option 1 selected.' "$dir/console.txt" || fail "the reply in Arabic-Indic digits did not pick option 1"
first=$(sed -n "s/^  1\. '\(.*\)' (from .*/\1/p" "$dir/console.txt")
[ -n "$first" ] || fail "no option 1 listed"
merged=$(unzip -p "$dir/OUTPUT_Merged_Mod/data3.pak" scripts/player/player_variables.scr) || fail "no data3.pak"
[ "$merged" = "$first" ] || fail "data3.pak holds '$merged', not option 1 '$first'"
echo "passed: '$name' shown, option 1 chosen by Arabic-Indic digit, data3.pak holds '$merged'"
