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
#   KEPT_SOURCES   (optional) PKG:BINARY...: Debian source packages that are
#                  not built here but whose source (the .dsc and its files,
#                  as Debian ships them) is kept in $PREFIX/sources/PKG at
#                  the source version of the installed BINARY: a library
#                  linked in from the system, whose source the release
#                  ships beside the executable
#
# and then calls `deps_main "$@"`. A library is rebuilt only when its Debian
# source version, its recipe or tool_versions changes; with every stamp
# current the script leaves apt alone and ends within a second or two.
# The builds need root (apt) on Debian bookworm.
#
# Two runs on one machine neither break each other nor build twice: a run
# holds a lock on its prefix while it looks at it and builds (a second run
# for the same prefix waits, then finds it up to date); apt's deb-src lists
# live in the run's own scratch folder, never in /etc/apt; and the steps on
# the machine's own apt (updating its lists, installing build tools) go
# through tools/apt_locked.sh, which takes the lock that dev.sh takes too.
# Usage: <script> [--force]   (--force rebuilds everything)
# MOD_MERGER_DEPS_KEEP=1 (or MOD_MERGER_WINDOWS_DEPS_KEEP=1) keeps the
# sources and build logs (they are always kept after a failure).

DEPS_SCRIPT=$(realpath "$0")
DEPS_TOOLS=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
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

# The source version of the installed binary package $1, or nothing.
installed_source_version() {
  dpkg-query -W -f='${db:Status-Status} ${source:Version}' "$1" 2>/dev/null | sed -n 's/^installed //p'
}

# Whether the kept source of entry $1 (PKG:BINARY) is that of the installed
# binary package.
is_kept_source_current() {
  local pkg=${1%%:*} version
  [ "$FORCE" -eq 0 ] || return 1
  [ -f "$STAMPS/source-$pkg" ] || return 1
  version=$(installed_source_version "${1#*:}")
  [ -n "$version" ] && [ "$(cat "$STAMPS/source-$pkg")" = "$version" ]
}

# Fills `stale` with the libraries whose stamps are not current, and
# `stale_sources` with the kept sources that are not.
find_stale() {
  local pkg entry
  stale=()
  stale_sources=()
  for pkg in "${PACKAGES[@]}"; do
    is_current "$pkg" || stale+=("$pkg")
  done
  for entry in "${KEPT_SOURCES[@]}"; do
    is_kept_source_current "$entry" || stale_sources+=("$entry")
  done
}

all_current() { [ ${#stale[@]} -eq 0 ] && [ ${#stale_sources[@]} -eq 0 ]; }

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

cleanup() {
  local status=$?
  # On an interrupt the parallel builds must not outlive the script.
  if [ "$status" -ne 0 ]; then
    kill_descendants $$
    wait 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ]; then
    log "failed (exit $status); sources and build logs kept in $WORK"
  elif [ -n "${MOD_MERGER_DEPS_KEEP:-${MOD_MERGER_WINDOWS_DEPS_KEEP:-}}" ]; then
    log "sources and build logs kept in $WORK"
  else
    rm -rf "$WORK"
  fi
}

# apt with the run's own source lists (deb-src only), their downloaded
# indexes and its cache, all in $APT_DIR: the machine's apt is neither
# changed nor locked. private_apt TOOL ARGS... (TOOL: apt-get, apt-cache).
private_apt() {
  local tool=$1
  shift
  "$tool" -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources.list.d" \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" "$@"
}

# deb-src twins of the machine's own Debian entries, in $APT_DIR: same URIs,
# suites, components and Signed-By, only the type differs. Then the indexes
# they name are fetched.
write_deb_src_entry() {
  local sources=/etc/apt/sources.list.d/debian.sources
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache"
  DEB_SRC_FILE=$APT_DIR/sources.list.d/deb-src.sources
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
    DEB_SRC_FILE=$APT_DIR/sources.list.d/deb-src.list
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$DEB_SRC_FILE.tmp"
  fi
  if [ ! -s "$DEB_SRC_FILE.tmp" ]; then
    rm -f "$DEB_SRC_FILE.tmp"
    log "found no Debian entries in /etc/apt to derive a deb-src entry from"
    exit 1
  fi
  mv "$DEB_SRC_FILE.tmp" "$DEB_SRC_FILE"
  log "deb-src entries of this run ($DEB_SRC_FILE):"
  sed 's/^/    /' "$DEB_SRC_FILE" >&2
  private_apt apt-get update -qq
}

install_build_tools() {
  local tool missing=()
  for tool in "${BUILD_TOOLS[@]}"; do
    [ -n "$(installed_version "$tool")" ] || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing missing build tools: ${missing[*]}"
    bash "$DEPS_TOOLS/apt_locked.sh" install "${missing[@]}"
  fi
}

# Unpacks (and patches) Debian's source of $1 at version $2 in $WORK/$1 and
# prints the source tree's path. Should that version not be in the deb-src
# lists, or not be fetched (a security update's source missing on a
# mirror), the other versions the lists name are tried, newest first.
fetch_source() {
  local pkg=$1 version=$2 dir="$WORK/$1" other tree
  mkdir -p "$dir"
  if ! (cd "$dir" && private_apt apt-get source -qq "$pkg=$version" >&2); then
    for other in $(private_apt apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV); do
      [ "$other" != "$version" ] || continue
      log "$pkg $version cannot be fetched; taking $pkg $other"
      rm -rf "$dir" && mkdir -p "$dir"
      (cd "$dir" && private_apt apt-get source -qq "$pkg=$other" >&2) && break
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

# The kept sources that are stale, each at exactly the installed binary
# package's source version (the code linked in), into $PREFIX/sources/PKG:
# the files apt-get source downloads, not unpacked.
fetch_kept_sources() {
  local entry pkg version dir
  for entry in "${stale_sources[@]}"; do
    pkg=${entry%%:*}
    dir="$PREFIX/sources/$pkg"
    version=$(installed_source_version "${entry#*:}")
    [ -n "$version" ] || { log "${entry#*:} is not installed; cannot tell which source of $pkg to keep"; exit 1; }
    log "fetching the source of $pkg $version into $dir"
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    if ! (cd "$dir.tmp" && private_apt apt-get source --download-only -qq "$pkg=$version") \
        >"$WORK/$pkg.fetch.log" 2>&1; then
      cat "$WORK/$pkg.fetch.log" >&2
      log "the source of $pkg $version, which ${entry#*:} was built from, cannot be fetched"
      exit 1
    fi
    rm -rf "$dir" && mv "$dir.tmp" "$dir"
    echo "$version" >"$STAMPS/source-$pkg"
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

# Holds the prefix's lock until the script ends (its builds inherit it and
# end first); a second run for the same prefix waits here.
lock_prefix() {
  mkdir -p "$PREFIX"
  exec {PREFIX_LOCK}>>"$PREFIX/.lock"
  if ! flock -n "$PREFIX_LOCK"; then
    log "waiting for another run that builds in $PREFIX"
    flock "$PREFIX_LOCK"
  fi
}

deps_main() {
  if [ "${1:-}" = "--build-one" ]; then
    build_one "$2" "$3" "$4"
    return
  fi
  [ "${1:-}" = "--force" ] && FORCE=1
  lock_prefix
  load_source_versions
  find_stale
  if all_current; then
    log "up to date in $PREFIX"
    echo "$PREFIX"
    return 0
  fi
  log "to build: ${stale[*]:-nothing}; sources to keep: ${stale_sources[*]:-none} (prefix $PREFIX)"
  [ "$(id -u)" -eq 0 ] || { log "must run as root (it uses apt-get)"; exit 1; }

  WORK=$(mktemp -d "$(realpath "${TMPDIR:-/tmp}")/mod_merger-${DEPS_NAME//_/-}.XXXXXX")
  APT_DIR=$WORK/apt
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if declare -F on_work_ready >/dev/null; then on_work_ready; fi

  bash "$DEPS_TOOLS/apt_locked.sh" update
  install_build_tools
  # The lists just fetched may name newer versions than the ones looked at
  # above, and the compiler may just have been installed.
  load_source_versions
  find_stale
  all_current && { log "up to date in $PREFIX"; echo "$PREFIX"; return 0; }

  mkdir -p "$PREFIX/lib/pkgconfig" "$PREFIX/include" "$STAMPS"
  write_deb_src_entry
  fetch_sources
  fetch_kept_sources
  build_all || exit 1
  log "done; prefix $PREFIX"
  echo "$PREFIX"
}
