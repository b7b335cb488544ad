// The central directory of a ZIP archive, read straight from its records: the
// end record (and the ZIP64 end record where one is located), then the
// fixed-size entries. Only the tail of the container and the directory itself
// are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "intake/byte_source.h"

struct ZipDirectoryEntry {
  std::uint64_t record_offset = 0;  // where the entry's directory record starts in the container
  std::uint64_t name_offset = 0;    // where its stored name starts in ZipDirectory::stored_names
  std::uint32_t record_size = 0;
  std::uint16_t name_length = 0;
  std::uint16_t flags = 0;          // general-purpose flags
};

// Compact on purpose: an archive may list hundreds of thousands of entries,
// and for each only its name bytes and a few figures are kept.
struct ZipDirectory {
  std::uint64_t offset = 0;   // where the directory starts in the container
  std::string stored_names;   // every entry's stored name bytes, end to end
  std::vector<ZipDirectoryEntry> entries;  // in directory order

  std::string_view stored_name(const ZipDirectoryEntry& entry) const {
    return std::string_view(stored_names).substr(static_cast<std::size_t>(entry.name_offset), entry.name_length);
  }
};

// Every entry of the central directory, in its order, reading the directory
// piece by piece. Throws std::runtime_error when the records are missing or
// damaged.
ZipDirectory read_zip_directory(const ByteSource& source);
