// What the central directory records about one member, and where the
// member's stored data lies. The central directory's figures are the ones
// that count; of the local header in front of the data only its signature
// and the lengths of its own name and extra field are used, to step over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/byte_source.h"
#include "zip/directory.h"

struct ZipMemberRecord {
  std::uint16_t flags = 0;   // general-purpose flags
  std::uint16_t method = 0;  // compression method
  std::uint32_t crc = 0;     // CRC-32 of the uncompressed data
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// The data of the first block with `id` in the extra field `extra`, if any.
// A block whose length reaches beyond the field ends the search.
std::optional<std::string_view> zip_extra_block(std::string_view extra, std::uint16_t id);

// The figures of the central-directory record `record` (its fixed part, then
// its name, extra field and comment), with the sizes and the offset taken
// from its ZIP64 extended-information field where the classic fields hold
// the mark; nothing when that field is missing or too short for them.
std::optional<ZipMemberRecord> parse_zip_member_record(std::string_view record);

// The record of `entry`, with the sizes and the offset taken from its ZIP64
// extended-information field where the classic fields hold the mark. Throws
// ZipMemberError when that field is missing or too short.
ZipMemberRecord read_zip_member_record(const ByteSource& archive, const ZipDirectoryEntry& entry);

// Where the stored data of the member lies in `archive`: right after its
// local header, `compressed_size` bytes. Throws ZipMemberError when the local
// header is missing or damaged or the data reaches beyond the archive.
ByteRange zip_member_data(const ByteSource& archive, const ZipMemberRecord& record);
