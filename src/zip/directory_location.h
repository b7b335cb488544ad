// Where a ZIP archive's central directory lies, told by the end record and,
// behind a ZIP64 locator, the ZIP64 end record.
//
// The end record is searched for backwards, since a comment of any bytes may
// follow it; the first candidate whose directory ends where it (or its ZIP64
// end record) begins, and starts with a central header, wins. The locator
// and the ZIP64 end record are only looked for where they must stand. When
// no candidate passes (data prepended to the archive), the last is taken.
#pragma once

#include <cstdint>

#include "common/byte_source.h"

namespace zip {

struct DirectoryLocation {
  std::uint64_t offset = 0;   // where the directory starts
  std::uint64_t size = 0;     // its size in bytes
  std::uint64_t entries = 0;  // the entry count the end records give
  std::uint64_t limit = 0;    // where the records after the directory begin
};

// The directory of the archive in `source`. Throws std::runtime_error when
// there is no end record or the records it leads to are missing or lie
// outside the archive.
DirectoryLocation locate_directory(const ByteSource& source);

}  // namespace zip
