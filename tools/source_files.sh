#!/usr/bin/env bash
# Prints the files of the program's source, relative to the checkout and
# NUL-separated, in byte order: in a git checkout the files git tracks or
# would track, as they are now (ignored ones left out, deleted ones too);
# elsewhere, as in an unpacked source archive, every file but the build
# trees. tools/release.sh packs them as the source archive, and
# tools/check_reproducible.sh builds the release again from that archive.
# Usage: tools/source_files.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -e .git ]; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
    done
else
  find . \( -path ./build -o -path './build-*' \) -prune -o \( -type f -o -type l \) -printf '%P\0'
fi | LC_ALL=C sort -z
