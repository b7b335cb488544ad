// The ZIP file format's fixed numbers, in one place for the reader of mod
// archives and the writer of data3.pak: record signatures, the sizes of the
// records' fixed parts, and the flag, method and ZIP64 values the program
// reads or writes. Where each field lies is the order in which the reader
// and the writer take it (zip/cursor.h); which methods the reader decodes,
// and how, is the table in zip/member_decoder.cc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip {

// Record signatures ("PK" and two bytes), as little-endian numbers.
inline constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;      // "PK\3\4"
inline constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;    // "PK\1\2"
inline constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;        // "PK\5\6"
inline constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;  // "PK\6\6"
inline constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;     // "PK\6\7"

// The sizes of the records' fixed parts; names, extra fields and comments
// follow them (zip/cursor.h reads and writes their fields in order).
inline constexpr std::size_t LOCAL_HEADER_SIZE = 30;
inline constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
inline constexpr std::size_t END_RECORD_SIZE = 22;
inline constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;  // without an extensible data sector
inline constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;     // it stands right before the end record
// The end record is last in the archive but for its comment, which may hold
// up to this many bytes of anything.
inline constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;

// General-purpose flags.
inline constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;

// Compression methods.
inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint16_t METHOD_BZIP2 = 12;
inline constexpr std::uint16_t METHOD_LZMA = 14;

// Versions needed to extract: 2.0 for Deflate, 4.5 for ZIP64 records.
inline constexpr std::uint16_t VERSION_DEFLATE = 20;
inline constexpr std::uint16_t VERSION_ZIP64 = 45;
// The high byte of "version made by": 3 says the external attributes carry
// Unix mode bits in their upper half.
inline constexpr std::uint16_t HOST_UNIX = 3;

// ZIP64: a classic field holding its all-ones mark says that the value
// stands in the ZIP64 extended-information extra field (sizes and offsets)
// or in the ZIP64 end record (counts, the directory's size and offset).
inline constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
inline constexpr std::uint32_t MARK_32 = 0xFFFFFFFF;
inline constexpr std::uint16_t MARK_16 = 0xFFFF;

// Info-ZIP's Unicode Path extra field: a UTF-8 name for an entry whose
// stored name is not flagged as UTF-8, with the CRC-32 of the stored name
// it stands for.
inline constexpr std::uint16_t UNICODE_PATH_EXTRA_ID = 0x7075;
inline constexpr std::uint8_t UNICODE_PATH_VERSION = 1;
inline constexpr std::size_t UNICODE_PATH_FIXED_SIZE = 5;  // the version byte and the CRC-32

}  // namespace zip
