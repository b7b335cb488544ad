# A fully static Linux executable for x86-64: glibc, libstdc++ and every
# library linked in, so it starts on any x86-64 Linux whatever its
# distribution holds. The libraries (zlib, bzip2, liblzma, libarchive and
# libdeflate) come from tools/linux_deps.sh, which installs them as static
# archives with their .pc files into the prefix named by
# MOD_MERGER_LINUX_DEPS; pkg-config finds them there and nowhere else.
#
#   tools/linux_deps.sh
#   cmake -S . -B build/static -DCMAKE_TOOLCHAIN_FILE=cmake/linux-static-x86_64.cmake -DMOD_MERGER_TESTS=OFF
#
# The tests are built against the system's own libraries (build/linux) and
# run against this executable through MOD_MERGER_EXE_OVERRIDE.
#
# Not a cross-build: the host's compiler and glibc, only the libraries'
# prefix differs. -static without -static-pie, so the result has no dynamic
# section and no interpreter at all.

if(DEFINED ENV{MOD_MERGER_LINUX_DEPS} AND NOT "$ENV{MOD_MERGER_LINUX_DEPS}" STREQUAL "")
  set(MOD_MERGER_LINUX_DEPS "$ENV{MOD_MERGER_LINUX_DEPS}")
else()
  set(MOD_MERGER_LINUX_DEPS "$ENV{HOME}/.cache/mod_merger/linux-deps")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOD_MERGER_LINUX_DEPS)

set(MOD_MERGER_STATIC ON CACHE BOOL "Link every library statically")

# pkg-config sees the prefix's .pc files only, and bzip2 (which has none in
# Debian) is found there first.
set(ENV{PKG_CONFIG_LIBDIR} "${MOD_MERGER_LINUX_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
list(PREPEND CMAKE_PREFIX_PATH "${MOD_MERGER_LINUX_DEPS}")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake")
