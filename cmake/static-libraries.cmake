# Read after CMake's platform rules (see mingw-w64-x86_64.cmake and
# linux-static-x86_64.cmake): find_library takes static archives only.
# mingw-w64's system import libraries (libkernel32.a and the like) end in .a
# as well, so they are still found.
set(CMAKE_FIND_LIBRARY_SUFFIXES ".a")
