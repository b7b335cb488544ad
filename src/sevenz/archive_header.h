// Where a 7z archive's header lies and what it says: the start header (the
// signature, the version, and the place, size and CRC of the header, all
// under a CRC of their own), then the header itself, checked against its
// CRC and, when it is packed, decoded first (its folder is checked against
// its own CRC too). An archive whose header is missing says so: an empty
// archive holds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "common/byte_source.h"
#include "sevenz/header.h"

// The largest header the reader takes, packed or not: enough for several
// hundred thousand entries, and a bound on what opening an archive holds.
inline constexpr std::uint64_t MOST_HEADER_SIZE = 64ull << 20;

struct ArchiveHeader {
  SevenZipHeader header;
  std::uint64_t data_end = 32;  // where the packed streams must end: the header's start
};

// Reads the header of the 7z archive in `archive`. Throws SevenZipError
// when it is not a 7z archive, or its header is damaged or encrypted.
ArchiveHeader read_archive_header(const ByteSource& archive);

// Where the packed streams of `streams` lie in the file. Throws
// SevenZipError when one reaches beyond `data_end`.
std::vector<ByteRange> packed_stream_ranges(const SevenZipStreams& streams, std::uint64_t data_end);
