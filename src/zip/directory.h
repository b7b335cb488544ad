// The central directory of a ZIP archive, read straight from its records:
// the fixed part of every entry and its stored name, at the place that the
// end records name (directory_location.h). Only the tail of the container
// and the directory itself are read.
//
// The listing holds every entry the directory holds, bounded by the
// directory's size. The entry count in the end record is not trusted to be
// exact: writers without ZIP64 store it modulo 65,536, so a count lower than
// the entries present drops none of them. A count higher than the entries
// present means entries are missing, and the directory counts as damaged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_source.h"

struct ZipDirectoryEntry {
  std::uint64_t record_offset = 0;  // where the entry's directory record starts in the container
  std::uint64_t name_offset = 0;    // where its stored name starts in ZipDirectory::stored_names
  std::uint32_t record_size = 0;
  std::uint16_t name_length = 0;
  std::uint16_t flags = 0;          // general-purpose flags
};

// Compact on purpose: an archive may list hundreds of thousands of entries,
// and for each only its name bytes and a few figures are kept; the rest of
// an entry's record is read again when its member is read.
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
