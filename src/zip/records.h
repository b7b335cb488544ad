// The header of a ZIP entry, as the reader takes it from the central
// directory and the writer writes it, and the records the writer makes of
// it, byte for byte: each member's local header, its central-directory
// entry, and the end records. Every member written is Deflate-compressed
// with its CRC and sizes in the local header (no data descriptor); flag bit
// 11 says a name holds characters outside ASCII; the external attributes
// carry Unix mode bits. ZIP64 records appear only where a size, an offset
// or the member count does not fit the classic fields.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zip {

// What an entry's headers say about its member. The sizes and the offset
// are the true ones: a reader takes them from the ZIP64 field where the
// classic fields hold its mark.
struct EntryHeader {
  std::string name;                  // the writer's, as stored: UTF-8, slashes between folders
  std::uint16_t flags = 0;           // general-purpose flags
  std::uint16_t method = 0;          // compression method
  std::uint32_t dos_date_time = 0;   // see dos_date_time()
  std::uint32_t crc32 = 0;           // of the uncompressed data
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t unix_mode = 0;       // the writer's: file type and permission bits (st_mode)
  // The writer's sizes go in the ZIP64 field rather than the classic ones.
  // The local header is written before the data, so this is settled from
  // the uncompressed size alone (zip64_sizes_needed).
  bool zip64_sizes = false;
};

// The header of a member the writer writes: `name`, Deflate, flagged as
// UTF-8 where the name holds characters outside ASCII, stamped `dos_time`,
// with `unix_mode`, of `size` bytes.
EntryHeader deflated_member_header(std::string_view name, std::uint32_t dos_time, std::uint32_t unix_mode,
                                   std::uint64_t size);

// Whether a member of `uncompressed_size` bytes takes its sizes in the ZIP64
// field. Deflate may grow data that does not compress by a few bytes per
// block, so this holds from a little below 4 GiB on, leaving room for the
// compressed size as well.
bool zip64_sizes_needed(std::uint64_t uncompressed_size);

// Whether the sizes of `member` fit the fields that zip64_sizes chose.
bool sizes_fit(const EntryHeader& member);

// The local header of `member`, name included; its length depends only on
// the name and zip64_sizes, so it can be rewritten in place with the final
// CRC and sizes once the data is out.
std::string local_header(const EntryHeader& member);

// The central-directory entry of `member`.
std::string central_directory_entry(const EntryHeader& member);

// The records after a central directory of `directory_size` bytes that
// starts at `directory_offset` and holds `count` entries: the ZIP64 end
// record and its locator where one of the three needs them, then the end
// record. A number too large for its field there holds the mark that sends
// readers to the ZIP64 record.
std::string end_records(std::uint64_t count, std::uint64_t directory_size, std::uint64_t directory_offset);

// MS-DOS time (low 16 bits) and date (high 16 bits) of a local time; nothing
// when the year lies outside 1980 to 2107, which the date field cannot hold.
std::optional<std::uint32_t> dos_date_time(std::time_t when);

}  // namespace zip
