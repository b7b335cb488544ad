// minizip's file functions over std::filebuf, so the writer opens its archive
// from a std::filesystem::path: minizip's own functions take a narrow path,
// which on Windows cannot name every file.
#pragma once

#include <minizip/ioapi.h>

#include <filesystem>

// File functions whose open takes a `const std::filesystem::path*` as the
// file name. Pass them with the path's address to zipOpen2_64.
zlib_filefunc64_def path_file_functions();
