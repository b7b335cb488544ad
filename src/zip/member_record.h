// What the central directory records about one member, and where the
// member's stored data lies. The central directory's figures are the ones
// that count; of the local header in front of the data only its signature
// and the lengths of its own name and extra field are used, to step over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/byte_source.h"
#include "zip/directory.h"
#include "zip/format.h"

// The fixed part of a central-directory record, as far as the reader uses
// it. A size or the offset that holds the ZIP64 mark stands in the ZIP64
// extended-information field instead.
struct ZipCentralHeader {
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
  std::uint16_t comment_length = 0;
  std::uint32_t local_header_offset = 0;

  // The whole record's size: the fixed part, name, extra field and comment.
  std::size_t record_size() const {
    return zip_format::CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
  }
};

// A whole central-directory record: its fixed part, then its stored name
// and its extra field (pointing into the record's bytes); its comment is
// of no use to the program.
struct ZipCentralRecord {
  ZipCentralHeader header;
  std::string_view name;
  std::string_view extra;
};

struct ZipMemberRecord {
  std::uint16_t flags = 0;   // general-purpose flags
  std::uint16_t method = 0;  // compression method
  std::uint32_t crc = 0;     // CRC-32 of the uncompressed data
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// The fixed part at the start of `bytes`; nothing when they are shorter
// than it or do not start with the central-header signature.
std::optional<ZipCentralHeader> read_zip_central_header(std::string_view bytes);

// The whole record at the start of `bytes`, whose fixed part is `header`;
// `bytes` hold at least header.record_size() of them.
ZipCentralRecord read_zip_central_record(const ZipCentralHeader& header, std::string_view bytes);

// The data of the first block with `id` in the extra field `extra`, if any.
// A block whose length reaches beyond the field ends the search.
std::optional<std::string_view> zip_extra_block(std::string_view extra, std::uint16_t id);

// The figures of `record`, with the sizes and the offset taken from its
// ZIP64 extended-information field where the classic fields hold the mark;
// nothing when that field is missing or too short for them.
std::optional<ZipMemberRecord> parse_zip_member_record(const ZipCentralRecord& record);

// The record of `entry`, with the sizes and the offset taken from its ZIP64
// extended-information field where the classic fields hold the mark. Throws
// ZipMemberError when that field is missing or too short, or the bytes
// there are no longer the whole record.
ZipMemberRecord read_zip_member_record(const ByteSource& archive, const ZipDirectoryEntry& entry);

// Where the stored data of the member lies in `archive`: right after its
// local header, `compressed_size` bytes. Throws ZipMemberError when the local
// header is missing or damaged or the data reaches beyond the archive.
ByteRange zip_member_data(const ByteSource& archive, const ZipMemberRecord& record);
