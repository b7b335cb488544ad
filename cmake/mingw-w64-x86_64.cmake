# Cross-build for 64-bit Windows with Debian's mingw-w64 and run the results
# under Wine. The libraries come from tools/windows_deps.sh, which installs
# them as static archives into the prefix named by MOD_MERGER_WINDOWS_DEPS.
#
#   tools/windows_deps.sh
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The result is a single .exe that needs nothing but the system DLLs.
#
# The prefix holds static archives only, and their dependencies are in the
# .pc files' Libs.private/Requires.private. pkg_check_modules' IMPORTED_TARGET
# (CMake 3.25) carries only Libs, so link with <PREFIX>_STATIC_LDFLAGS and
# compile with <PREFIX>_STATIC_CFLAGS: they hold LIBARCHIVE_STATIC and
# LZMA_API_STATIC, without which the headers declare dllimport functions.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw_triple x86_64-w64-mingw32)
set(_mingw_sysroot /usr/${_mingw_triple})

# The -posix flavour: the win32 thread model has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw_triple}-windres)
# CMake would look for ar/ranlib with the -posix suffix, which do not exist.
set(CMAKE_AR ${_mingw_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw_triple}-ranlib CACHE FILEPATH "")

if(DEFINED ENV{MOD_MERGER_WINDOWS_DEPS} AND NOT "$ENV{MOD_MERGER_WINDOWS_DEPS}" STREQUAL "")
  set(MOD_MERGER_WINDOWS_DEPS "$ENV{MOD_MERGER_WINDOWS_DEPS}")
else()
  set(MOD_MERGER_WINDOWS_DEPS "$ENV{HOME}/.cache/mod_merger/windows-deps")
endif()
# try_compile projects re-read this file; hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOD_MERGER_WINDOWS_DEPS)

# Headers, libraries and CMake packages come from the Windows side only;
# programs (pkg-config, code generators) from the host.
set(CMAKE_FIND_ROOT_PATH "${MOD_MERGER_WINDOWS_DEPS}" "${_mingw_sysroot}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the .pc files of the prefix and of Debian's mingw-w64
# packages and nothing of the host's. The .pc files hold absolute paths, so no
# sysroot is prepended.
set(ENV{PKG_CONFIG_LIBDIR} "${MOD_MERGER_WINDOWS_DEPS}/lib/pkgconfig:${_mingw_sysroot}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# One self-contained executable: libgcc, libstdc++, winpthread and every
# library linked in, so nothing beside the .exe has to be shipped.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# find_library would take libz.dll.a (the import library of zlib1.dll) over
# libz.a. The platform files set the suffixes after this file is read, so the
# static-only list is applied from a rules override, which comes later.
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/static-libraries.cmake")

# ctest and gtest_discover_tests run the test programs through Wine. Debian's
# wine wrapper starts wine64 for 64-bit programs; without a WINEDEBUG that
# silences it, it prints a hint about a missing wine32 on every start.
# -DMOD_MERGER_RUN_WITH_WINE=OFF leaves the emulator out, so no Wine prefix
# is booted (tools/windows_deps.sh builds the libraries so).
if(NOT DEFINED MOD_MERGER_RUN_WITH_WINE OR MOD_MERGER_RUN_WITH_WINE)
  find_program(MOD_MERGER_WINE NAMES wine wine64 wine-stable)
endif()
if(MOD_MERGER_WINE)
  if(DEFINED ENV{WINEDEBUG})
    set(_wine_debug "$ENV{WINEDEBUG}")
  else()
    set(_wine_debug "-all")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEDEBUG=${_wine_debug}" "${MOD_MERGER_WINE}")
endif()
