#!/usr/bin/env bash
# Stages a sample game folder for trying the program out by hand:
#   bash tools/stage_sample.sh EXE DEST
# DEST is removed and made anew with a copy of EXE, an invented data0.pak and
# a handful of invented mods (a ZIP, a 7z whose nested .pak holds the script,
# a loose .scr) that agree on one change, conflict on one parameter and on
# one additional file. Everything comes from the text files under sample/.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: bash tools/stage_sample.sh EXE DEST" >&2
  exit 2
fi
exe=$(realpath "$1")
dest=$(realpath -m "$2")
sample=$(realpath "$(dirname "$0")/../sample")

rm -rf "$dest"
mkdir -p "$dest/01_Original_Game_File" "$dest/02_Put_Mods_Here"
cp "$exe" "$dest/mod_merger"
mods="$dest/02_Put_Mods_Here"

# zip_folder FOLDER ARCHIVE: the folder's content, without the folder itself.
zip_folder() {
  (cd "$1" && zip -q -X -D -r "$2" .)
}

zip_folder "$sample/base" "$dest/01_Original_Game_File/data0.pak"
zip_folder "$sample/mods/SprintBoost" "$mods/SprintBoost.zip"

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
zip_folder "$sample/mods/HardMode/pak" "$staging/HardMode.pak"
cp "$sample/mods/HardMode/readme.txt" "$staging/"
(cd "$staging" && 7zz a -bd -bso0 -bsp0 "$mods/HardMode.7z" HardMode.pak readme.txt)

cp "$sample/mods/BrightLantern_player_variables.scr" "$mods/"

echo "Sample staged in $dest"
