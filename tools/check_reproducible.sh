#!/usr/bin/env bash
# Builds the release a second time from its own source archive, which
# tools/release.sh wrote into OUT, unpacked in a temporary folder (another
# path, no git, fresh build trees; the libraries' caches are shared), and
# fails unless every file there has the same bytes as its namesake in OUT:
# the executables, the archives, the source archive made again from the
# unpacked source, and glibc's source.
#
# The time stamps of the second build come from the archive's own
# SOURCE_DATE_EPOCH file (unless the variable is set for both).
# Usage: tools/check_reproducible.sh OUT
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath "$1")
name=mod_merger-$(head -n1 VERSION)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mod_merger-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/second"
tar -xzf "$out/$name-source.tar.gz" -C "$scratch/second"
copy="$scratch/second/$name"
echo "check_reproducible: building the release again from its source archive, in $copy"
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
