#!/usr/bin/env bash
# Builds the release a second time, from a copy of this checkout in a
# temporary folder (another path, fresh build trees; the libraries' caches
# are shared), and fails unless every file there has the same bytes as its
# namesake in OUT, which tools/release.sh wrote from here.
#
# The copy holds the files git tracks or would track, as they are now, so
# the second build sees what the first one saw, committed or not; from a
# clean checkout that is the commit. SOURCE_DATE_EPOCH is the same for both.
# Usage: tools/check_reproducible.sh OUT
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath "$1")
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mod_merger-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy="$scratch/second/checkout"
mkdir -p "$copy"

git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$copy"
echo "check_reproducible: building the release again in $copy"
bash "$copy/tools/release.sh" "$scratch/out" 2>"$scratch/release.log" || {
  cat "$scratch/release.log" >&2
  exit 1
}

# Both folders must list the same names, and each file the same bytes.
status=0
if [ "$(cd "$out" && ls)" != "$(cd "$scratch/out" && ls)" ]; then
  echo "check_reproducible: FAILED: the second build wrote other files: $(cd "$scratch/out" && ls | tr '\n' ' ')" >&2
  status=1
fi
for file in "$out"/*; do
  if cmp -s "$file" "$scratch/out/$(basename "$file")"; then
    echo "check_reproducible: same bytes: $(basename "$file")"
  else
    echo "check_reproducible: FAILED: $(basename "$file") differs between $out and the build in $copy" >&2
    status=1
  fi
done
exit $status
