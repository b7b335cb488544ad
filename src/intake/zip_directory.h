// The central directory of a ZIP archive, read straight from its records: the
// end record (and the ZIP64 end record where one is located), then the
// fixed-size entries. Only the tail of the container and the directory itself
// are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "intake/byte_source.h"

struct ZipDirectoryEntry {
  std::string stored_name;      // the name bytes exactly as stored
  std::uint16_t flags = 0;      // general-purpose flags
};

// Every entry of the central directory, in its order. Throws
// std::runtime_error when the records are missing or damaged.
std::vector<ZipDirectoryEntry> read_zip_directory(const ByteSource& source);
