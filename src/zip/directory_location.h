// Where a ZIP archive's central directory lies, told by the end record (and
// the ZIP64 end record where the end record is preceded by a ZIP64 locator).
//
// The end record is found by searching backwards from the end of the archive,
// since a comment of up to 64 KiB may follow it, and that comment may hold
// anything, whole ZIP archives with end records of their own included. So a
// signature found there is only a candidate: the first one, searching
// backwards, whose central directory is really there wins. Its directory must
// end exactly where that end record (or its ZIP64 end record) begins and, when
// it is not empty, start with a central-directory header; an end record inside
// the comment fails that, since its offsets count from the start of the
// archive held in the comment. The ZIP64 locator is looked for only at its
// fixed place, the 20 bytes right before the end record, and the ZIP64 end
// record only where the locator points; neither is ever searched for, so a
// member name holding their signature bytes cannot pass for them. When no
// candidate passes (data prepended to the archive shifts every offset), the
// last signature in the file is taken, as it is, and the directory's place
// is checked only for lying inside the file.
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
