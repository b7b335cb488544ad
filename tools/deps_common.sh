# Shared by tools/windows_deps.sh and tools/linux_deps.sh, which build the
# static libraries of a build from Debian's own source packages into a prefix
# outside the repository. Sourced, not run; the sourcing script defines
#
#   DEPS_NAME      its name, for messages
#   PREFIX         where the libraries go (one stamp per library in stamps/)
#   PACKAGES       Debian source packages in build order
#   BINARY[pkg]    the binary package whose record in apt's lists names the
#                  source version
#   RECIPE[pkg]    the recipe revision: raise it when build_<pkg> changes, so
#                  that library is built again
#   BUILD_TOOLS    Debian packages the builds use
#   tool_versions  a function printing what else, changed, calls for new
#                  builds (the compiler's version, say); empty if nothing
#   build_<pkg>    SRC VERSION: builds and installs one library into PREFIX
#   build_all      builds the stale ones in order, calling `build PKG`
#   on_work_ready  (optional) run once the scratch folder $WORK exists
#
# and then calls `deps_main "$@"`. A library is rebuilt only when its Debian
# source version, its recipe or tool_versions changes; with every stamp
# current the script leaves apt alone and ends within a second or two.
# The builds need root (apt) on Debian bookworm.
# Usage: <script> [--force]   (--force rebuilds everything)
# MOD_MERGER_DEPS_KEEP=1 (or MOD_MERGER_WINDOWS_DEPS_KEEP=1) keeps the
# sources and build logs (they are always kept after a failure).

DEPS_SCRIPT=$(realpath "$0")
STAMPS="$PREFIX/stamps"
JOBS=$(nproc)
FORCE=0

log() { echo "$DEPS_NAME: $*" >&2; }

installed_version() {
  dpkg-query -W -f='${db:Status-Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^installed //p'
}

# The source versions behind the candidates of the binary packages, read from
# apt's local lists (read-only, no network), all in one apt-cache call since
# each takes a second. A binNMU ("1.7.3-1+b1") names its source version in
# parentheses in the Source field.
declare -A SOURCE_VERSION
load_source_versions() {
  local binary version
  SOURCE_VERSION=()
  while read -r binary version; do
    SOURCE_VERSION[$binary]=$version
  done < <(apt-cache show --no-all-versions "${BINARY[@]}" 2>/dev/null | awk '
    function flush() { if (pkg != "") print pkg, (src != "" ? src : ver); pkg = src = ver = "" }
    /^Package: / { flush(); pkg = $2 }
    /^Version: / { ver = $2 }
    /^Source: .*\(.*\)$/ { src = $0; sub(/.*\(/, "", src); sub(/\).*/, "", src) }
    END { flush() }')
  TOOL_VERSIONS=$(tool_versions)
}
source_version() { echo "${SOURCE_VERSION[$1]:-}"; }

# What a stamp records: everything that, changed, calls for a new build.
stamp_key() {
  local pkg=$1 version=$2
  echo "source=$version recipe=${RECIPE[$pkg]}${TOOL_VERSIONS:+ $TOOL_VERSIONS}"
}

is_current() {
  local pkg=$1 version
  [ "$FORCE" -eq 0 ] || return 1
  [ -f "$STAMPS/$pkg" ] || return 1
  version=$(source_version "${BINARY[$pkg]}")
  [ -n "$version" ] || return 1
  [ "$(cat "$STAMPS/$pkg")" = "$(stamp_key "$pkg" "$version")" ]
}

# Fills `stale` with the libraries whose stamps are not current.
find_stale() {
  local pkg
  stale=()
  for pkg in "${PACKAGES[@]}"; do
    is_current "$pkg" || stale+=("$pkg")
  done
}

is_stale() {
  local p
  for p in "${stale[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

# Stops the processes below $1, deepest first (a build is a subshell running
# cmake running ninja running the compilers).
kill_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    kill_descendants "$child"
    kill "$child" 2>/dev/null || true
  done
}

DEB_SRC_FILE=/etc/apt/sources.list.d/mod-merger-deb-src.sources
added_deb_src=0
cleanup() {
  local status=$?
  # On an interrupt the parallel builds must not outlive the script.
  if [ "$status" -ne 0 ]; then
    kill_descendants $$
    wait 2>/dev/null || true
  fi
  if [ "$added_deb_src" -eq 1 ]; then
    rm -f "$DEB_SRC_FILE"
    log "removed the temporary deb-src entry; updating apt's lists again"
    apt-get update -qq || log "apt-get update after removing the deb-src entry failed"
  fi
  if [ "$status" -ne 0 ]; then
    log "failed (exit $status); sources and build logs kept in $WORK"
  elif [ -n "${MOD_MERGER_DEPS_KEEP:-${MOD_MERGER_WINDOWS_DEPS_KEEP:-}}" ]; then
    log "sources and build logs kept in $WORK"
  else
    rm -rf "$WORK"
  fi
}

# deb-src twins of the machine's own Debian entries: same URIs, suites,
# components and Signed-By, only the type differs.
write_deb_src_entry() {
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ]; then
    awk '
      BEGIN { RS = ""; ORS = "\n\n" }
      {
        n = split($0, lines, "\n"); out = ""; keep = 0
        for (i = 1; i <= n; i++) {
          line = lines[i]
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) {
            if (line ~ /[ \t]deb([ \t]|$)/) keep = 1
            line = "Types: deb-src"
          }
          if (line ~ /^Enabled:[ \t]*no/) keep = 0
          out = out line "\n"
        }
        if (keep) printf "%s\n", out
      }' "$sources" >"$DEB_SRC_FILE.tmp"
  elif [ -f /etc/apt/sources.list ]; then
    # One-line format: "deb [options] URI suite components" becomes deb-src;
    # written as a .list so apt reads it in the same format.
    DEB_SRC_FILE=/etc/apt/sources.list.d/mod-merger-deb-src.list
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$DEB_SRC_FILE.tmp"
  fi
  if [ ! -s "$DEB_SRC_FILE.tmp" ]; then
    rm -f "$DEB_SRC_FILE.tmp"
    log "found no Debian entries in /etc/apt to derive a deb-src entry from"
    exit 1
  fi
  added_deb_src=1
  mv "$DEB_SRC_FILE.tmp" "$DEB_SRC_FILE"
  log "added $DEB_SRC_FILE:"
  sed 's/^/    /' "$DEB_SRC_FILE" >&2
}

install_build_tools() {
  local tool missing=()
  for tool in "${BUILD_TOOLS[@]}"; do
    [ -n "$(installed_version "$tool")" ] || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing missing build tools: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Unpacks (and patches) Debian's source of $1 at version $2 in $WORK/$1 and
# prints the source tree's path. Should that version not be in the deb-src
# lists, or not be fetched (a security update's source missing on a
# mirror), the other versions the lists name are tried, newest first.
fetch_source() {
  local pkg=$1 version=$2 dir="$WORK/$1" other tree
  mkdir -p "$dir"
  if ! (cd "$dir" && apt-get source -qq "$pkg=$version" >&2); then
    for other in $(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV); do
      [ "$other" != "$version" ] || continue
      log "$pkg $version cannot be fetched; taking $pkg $other"
      rm -rf "$dir" && mkdir -p "$dir"
      (cd "$dir" && apt-get source -qq "$pkg=$other" >&2) && break
    done
  fi
  tree=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1)
  [ -n "$tree" ] || { log "found no source of $pkg"; return 1; }
  echo "$tree"
}

# The sources of the stale libraries, one apt-get at a time.
declare -A SRC VERSION
fetch_sources() {
  local pkg
  for pkg in "${stale[@]}"; do
    VERSION[$pkg]=$(source_version "${BINARY[$pkg]}")
    if [ -z "${VERSION[$pkg]}" ]; then
      log "apt knows no package ${BINARY[$pkg]}; cannot tell which $pkg to build"
      exit 1
    fi
    log "fetching $pkg ${VERSION[$pkg]}"
    SRC[$pkg]=$(fetch_source "$pkg" "${VERSION[$pkg]}" 2>"$WORK/$pkg.fetch.log") || {
      cat "$WORK/$pkg.fetch.log" >&2
      exit 1
    }
  done
}

# compile_c_files CC SRC OBJDIR FLAGS... -- NAMES...: one compiler per file,
# for libraries that ship only a Makefile for the host. A NAME may lie in a
# subfolder of SRC; its object is named with the folders joined by "_"
# (lib/x86/cpu_features.o becomes lib_x86_cpu_features.o), since an archive
# keeps only the file names of its members and two folders may hold the
# same one.
compile_c_files() {
  local cc=$1 src=$2 obj=$3 flags=() pids=() f status=0
  shift 3
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$obj"
  for f in "$@"; do
    "$cc" -O2 "${flags[@]}" -c "$src/$f.c" -o "$obj/${f//\//_}.o" & pids+=($!)
  done
  for f in "${pids[@]}"; do wait "$f" || status=1; done
  return $status
}

# build_libdeflate_with CC AR AR_FLAGS SRC VERSION CFLAGS...: libdeflate's
# library from its sources (lib/*.c and the CPU-specific lib/*/*.c, which
# include libdeflate.h from the top folder), compiled directly: its Makefile
# builds the programs and a shared library too, and names the static one
# for MinGW as MSVC would (libdeflatestatic.lib). The archive lists its
# objects in a fixed order; a libdeflate.pc is written, since none is
# installed. Without LIBDEFLATE_DLL its header declares nothing dllimport.
build_libdeflate_with() {
  local cc=$1 ar=$2 ar_flags=$3 src=$4 version=$5 obj="$WORK/libdeflate-obj" names objects=() f
  shift 5
  mapfile -t names < <(cd "$src" && find lib -name '*.c' | sed 's/\.c$//' | LC_ALL=C sort)
  [ ${#names[@]} -gt 0 ]
  compile_c_files "$cc" "$src" "$obj" "$@" -I"$src" -- "${names[@]}"
  for f in "${names[@]}"; do objects+=("${f//\//_}.o"); done
  rm -f "$PREFIX/lib/libdeflate.a"
  (cd "$obj" && "$ar" "$ar_flags" "$PREFIX/lib/libdeflate.a" "${objects[@]}")
  install -m 644 "$src/libdeflate.h" "$PREFIX/include/libdeflate.h"
  write_pc libdeflate "Fast implementation of DEFLATE, zlib, and gzip" "$version" -ldeflate
}

# Writes $PREFIX/lib/pkgconfig/NAME.pc for a library whose own build writes
# none: write_pc NAME DESCRIPTION VERSION LIBS (the Debian revision of the
# version is left out).
write_pc() {
  cat >"$PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $2
Version: ${3%%-*}
Libs: -L\${libdir} $4
Cflags: -I\${includedir}
PC
}

# Builds $1 if it is stale; the stamp is written only once it is installed.
# The recipe runs in a process of its own (the script again, with
# --build-one), where errexit stops it at the first failing step: within a
# function called as a condition, as here, bash ignores errexit.
build() {
  local pkg=$1 started=$SECONDS
  is_stale "$pkg" || return 0
  log "building $pkg ${VERSION[$pkg]}"
  if ! DEPS_WORK=$WORK bash "$DEPS_SCRIPT" --build-one "$pkg" "${SRC[$pkg]}" "${VERSION[$pkg]}" \
      >"$WORK/$pkg.log" 2>&1; then
    log "building $pkg failed; the end of its log ($WORK/$pkg.log):"
    tail -n 30 "$WORK/$pkg.log" >&2
    return 1
  fi
  stamp_key "$pkg" "${VERSION[$pkg]}" >"$STAMPS/$pkg"
  log "built $pkg ${VERSION[$pkg]} in $((SECONDS - started)) s"
}

# One recipe, run by build() in a process of its own: --build-one PKG SRC VERSION.
build_one() {
  WORK=$DEPS_WORK
  if declare -F on_work_ready >/dev/null; then on_work_ready; fi
  "build_${1//-/_}" "$2" "$3"
}

deps_main() {
  if [ "${1:-}" = "--build-one" ]; then
    build_one "$2" "$3" "$4"
    return
  fi
  [ "${1:-}" = "--force" ] && FORCE=1
  load_source_versions
  find_stale
  if [ ${#stale[@]} -eq 0 ]; then
    log "up to date in $PREFIX"
    echo "$PREFIX"
    return 0
  fi
  log "to build: ${stale[*]} (prefix $PREFIX)"
  [ "$(id -u)" -eq 0 ] || { log "must run as root (it uses apt-get)"; exit 1; }

  WORK=$(mktemp -d "${TMPDIR:-/tmp}/mod_merger-${DEPS_NAME//_/-}.XXXXXX")
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if declare -F on_work_ready >/dev/null; then on_work_ready; fi

  write_deb_src_entry
  apt-get update -qq
  install_build_tools
  # The lists just fetched may name newer versions than the ones looked at
  # above, and the compiler may just have been installed.
  load_source_versions
  find_stale
  [ ${#stale[@]} -gt 0 ] || { log "up to date in $PREFIX"; echo "$PREFIX"; return 0; }

  mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include" "$STAMPS"
  fetch_sources
  build_all || exit 1
  log "done; prefix $PREFIX"
  echo "$PREFIX"
}
