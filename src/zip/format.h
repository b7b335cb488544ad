// The ZIP file format's fixed numbers, in one place for the reader of mod
// archives and the writer of data3.pak: record signatures, the sizes of the
// records' fixed parts, where each field of those parts lies, and the flag,
// method and ZIP64 values the program reads or writes. All numbers in the
// records are little-endian (common/little_endian.h reads and writes them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip_format {

// Record signatures ("PK" and two bytes), as little-endian numbers.
inline constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;      // "PK\3\4"
inline constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;    // "PK\1\2"
inline constexpr std::uint32_t END_RECORD_SIGNATURE = 0x06054b50;        // "PK\5\6"
inline constexpr std::uint32_t ZIP64_END_RECORD_SIGNATURE = 0x06064b50;  // "PK\6\6"
inline constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;     // "PK\6\7"
inline constexpr std::uint32_t DATA_DESCRIPTOR_SIGNATURE = 0x08074b50;   // "PK\7\8"

// The local header in front of each member's data; the name and the extra
// field follow its fixed part.
namespace local {
inline constexpr std::size_t SIZE = 30;
inline constexpr std::size_t VERSION_NEEDED = 4;  // 2 bytes
inline constexpr std::size_t FLAGS = 6;           // 2
inline constexpr std::size_t METHOD = 8;          // 2
inline constexpr std::size_t DOS_TIME = 10;       // 2, then the date: 4 in all
inline constexpr std::size_t CRC32 = 14;          // 4
inline constexpr std::size_t COMPRESSED_SIZE = 18;    // 4
inline constexpr std::size_t UNCOMPRESSED_SIZE = 22;  // 4
inline constexpr std::size_t NAME_LENGTH = 26;        // 2
inline constexpr std::size_t EXTRA_LENGTH = 28;       // 2
}  // namespace local

// One entry of the central directory; name, extra field and comment follow.
namespace central {
inline constexpr std::size_t SIZE = 46;
inline constexpr std::size_t VERSION_MADE_BY = 4;  // 2
inline constexpr std::size_t VERSION_NEEDED = 6;   // 2
inline constexpr std::size_t FLAGS = 8;            // 2
inline constexpr std::size_t METHOD = 10;          // 2
inline constexpr std::size_t DOS_TIME = 12;        // 4 with the date
inline constexpr std::size_t CRC32 = 16;           // 4
inline constexpr std::size_t COMPRESSED_SIZE = 20;     // 4
inline constexpr std::size_t UNCOMPRESSED_SIZE = 24;   // 4
inline constexpr std::size_t NAME_LENGTH = 28;         // 2
inline constexpr std::size_t EXTRA_LENGTH = 30;        // 2
inline constexpr std::size_t COMMENT_LENGTH = 32;      // 2
inline constexpr std::size_t DISK_START = 34;          // 2
inline constexpr std::size_t INTERNAL_ATTRIBUTES = 36;  // 2
inline constexpr std::size_t EXTERNAL_ATTRIBUTES = 38;  // 4
inline constexpr std::size_t LOCAL_HEADER_OFFSET = 42;  // 4
}  // namespace central

// The end of central directory record, last in the archive but for its
// comment, which may hold up to MAX_COMMENT_SIZE bytes of anything.
namespace end_record {
inline constexpr std::size_t SIZE = 22;
inline constexpr std::size_t DISK = 4;                // 2
inline constexpr std::size_t DIRECTORY_DISK = 6;      // 2
inline constexpr std::size_t ENTRIES_ON_DISK = 8;     // 2
inline constexpr std::size_t ENTRIES = 10;            // 2
inline constexpr std::size_t DIRECTORY_SIZE = 12;     // 4
inline constexpr std::size_t DIRECTORY_OFFSET = 16;   // 4
inline constexpr std::size_t COMMENT_LENGTH = 20;     // 2
inline constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;
}  // namespace end_record

// The ZIP64 end record (its fixed part, without an extensible data sector).
namespace zip64_end {
inline constexpr std::size_t SIZE = 56;
inline constexpr std::size_t RECORD_SIZE = 4;         // 8: the size of the rest of the record, SIZE - 12
inline constexpr std::size_t VERSION_MADE_BY = 12;    // 2
inline constexpr std::size_t VERSION_NEEDED = 14;     // 2
inline constexpr std::size_t DISK = 16;               // 4
inline constexpr std::size_t DIRECTORY_DISK = 20;     // 4
inline constexpr std::size_t ENTRIES_ON_DISK = 24;    // 8
inline constexpr std::size_t ENTRIES = 32;            // 8
inline constexpr std::size_t DIRECTORY_SIZE = 40;     // 8
inline constexpr std::size_t DIRECTORY_OFFSET = 48;   // 8
}  // namespace zip64_end

// The ZIP64 locator, which stands right before the end record.
namespace zip64_locator {
inline constexpr std::size_t SIZE = 20;
inline constexpr std::size_t END_RECORD_DISK = 4;     // 4
inline constexpr std::size_t END_RECORD_OFFSET = 8;   // 8
inline constexpr std::size_t DISKS = 16;              // 4
}  // namespace zip64_locator

// General-purpose flags.
inline constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t FLAG_LZMA_END_MARKER = 0x0002;  // method 14: the stream ends with a marker
inline constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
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
namespace unicode_path {
inline constexpr std::size_t VERSION = 0;     // 1 byte
inline constexpr std::size_t NAME_CRC32 = 1;  // 4
inline constexpr std::size_t NAME = 5;        // the UTF-8 name, to the field's end
}  // namespace unicode_path

}  // namespace zip_format
