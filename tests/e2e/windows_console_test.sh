#!/usr/bin/env bash
# The Windows executable in a real console: Wine's console on a pseudo-
# terminal, which the program reads and writes in UTF-16 like a Windows one,
# and where Ctrl+C is a key press.
#  1. A mod name outside ASCII is shown as it is, and a reply in Arabic-Indic
#     digits picks its option.
#  2. Ctrl+C at the prompt stops the run in order: clean-up, status 130.
#  3. A member of 64 MiB shows a status line while data3.pak is written.
# Usage: windows_console_test.sh EXE   (Wine's WINEPREFIX set up beforehand)
# MOD_MERGER_EXE_OVERRIDE, as for the other end-to-end suites, names another
# executable to test instead of EXE.
set -euo pipefail
exe=${MOD_MERGER_EXE_OVERRIDE:-$1}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAILED: $*"; echo "--- console ---"; cat "$dir/console.txt"; exit 1; }

name='Sprïnt€_player_variables.scr'

# A program folder with a base script and two mods that disagree on it.
stage() {
  rm -rf "$dir/program"
  mkdir -p "$dir/program/01_Original_Game_File" "$dir/program/02_Put_Mods_Here" "$dir/base/scripts/player"
  cp "$exe" "$dir/program/mod_merger.exe"
  printf 'Param("Speed", "1");\n' >"$dir/base/scripts/player/player_variables.scr"
  (cd "$dir/base" && zip -q -r "$dir/program/01_Original_Game_File/data0.pak" scripts)
  printf 'Param("Speed", "2");\n' >"$dir/program/02_Put_Mods_Here/$name"
  printf 'Param("Speed", "3");\n' >"$dir/program/02_Put_Mods_Here/other_player_variables.scr"
}

# run_in_console TEXT KEYS [TEXT KEYS ...]: runs the program in a console and
# types each KEYS once TEXT shows. Leaves the console's text without its
# cursor sequences and carriage returns in console.txt and the exit status in
# $status. The keyboard stays connected until the program has ended: script
# ends the session when its input does.
# The terminal starts in the mode Wine's console puts it in (no line editing,
# no echo, Enter kept as a carriage return, Ctrl+C still a signal): Wine sets
# that mode in more than one step, and under load a key could arrive between
# them, be echoed by the terminal and reach the program as a line feed, which
# does not end a console line, so the run waited for ever.
run_in_console() {
  rm -f "$dir/raw.txt" "$dir/keys"
  mkfifo "$dir/keys"
  {
    while [ $# -ge 2 ]; do
      until grep -qF "$1" "$dir/raw.txt" 2>/dev/null; do sleep 0.2; done
      printf '%b' "$2"
      shift 2
    done
    exec sleep 120  # so that killing $keyboard ends the wait itself
  } >"$dir/keys" 2>/dev/null &
  local keyboard=$!
  status=0
  LC_ALL=C.UTF-8 timeout 120 script -qfec "stty -icanon -echo -icrnl -ixon; ${launcher:-} wine '$dir/program/mod_merger.exe'" "$dir/raw.txt" \
    <"$dir/keys" >/dev/null || status=$?
  kill "$keyboard" 2>/dev/null || true
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$dir/raw.txt" >"$dir/console.txt"
}

stage
run_in_console 'desired option' '\xd9\xa1\r' 'Press Enter' '\r'  # U+0661 ARABIC-INDIC DIGIT ONE
grep -qF "(from $name)" "$dir/console.txt" || fail "the mod's name is not shown as '$name'"
grep -qF 'Option 1 selected.' "$dir/console.txt" || fail "the reply in Arabic-Indic digits did not pick option 1"
first=$(sed -n "s/^  1\. '\(.*\)' (from .*/\1/p" "$dir/console.txt")
[ -n "$first" ] || fail "no option 1 listed"
merged=$(unzip -p "$dir/program/OUTPUT_Merged_Mod/data3.pak" scripts/player/player_variables.scr) || fail "no data3.pak"
[ "$merged" = "$first" ] || fail "data3.pak holds '$merged', not option 1 '$first'"
[ "$status" -eq 0 ] || fail "status $status after a finished run"
echo "passed: '$name' shown, option 1 chosen by Arabic-Indic digit, data3.pak holds '$merged'"

stage
run_in_console 'desired option' '\x03'
# From the prompt to the end, without script's closing line and the empty
# line it writes before it.
sed -n '/^Enter the number/,/^Script done/p' "$dir/console.txt" | head -n -2 >"$dir/end.txt"
printf 'Enter the number of the desired option (1-2):\n--- Cleaning up temporary files ---\nTemporary folder deleted.\n' \
  | cmp -s - "$dir/end.txt" || fail "Ctrl+C at the prompt did not go straight to the clean-up"
[ "$status" -eq 130 ] || fail "status $status after Ctrl+C, not 130"
[ ! -e "$dir/program/_temp_extracted_files" ] || fail "the working folder is left after Ctrl+C"
[ ! -e "$dir/program/OUTPUT_Merged_Mod/data3.pak" ] || fail "a data3.pak was written after Ctrl+C"
echo "passed: Ctrl+C at the prompt cleans up and ends with status 130"

# On one CPU, 64 MiB of noise take a second or more to compress: long
# enough for the status line to be drawn, several times a second.
stage
mkdir -p "$dir/big/textures"
head -c 64M /dev/urandom >"$dir/big/textures/big.dds"
(cd "$dir/big" && zip -q -0 -r "$dir/program/02_Put_Mods_Here/big.zip" textures)
launcher="taskset -c 0" run_in_console 'desired option' '1\r' 'Press Enter' '\r'
grep -qE '[0-9]+%.* of 64\.0 MiB, .* MiB/s' "$dir/console.txt" || fail "no status line while big.dds was written"
grep -qF " -> 'textures/big.dds' added to archive." "$dir/console.txt" || fail "no line for big.dds"
[ "$status" -eq 0 ] || fail "status $status after a finished run"
unzip -tq "$dir/program/OUTPUT_Merged_Mod/data3.pak" >/dev/null || fail "data3.pak does not test clean"
echo "passed: a 64 MiB member shows its status line in the console"
