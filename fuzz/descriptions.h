// The inputs of the structure-aware fuzz targets, read front to back as
// descriptions of what to build: the entries and layout of a ZIP archive
// (zip_layout_fuzz) and the members handed to the ZIP writer
// (zip_writer_fuzz). Every byte string describes something: reading past
// its end gives zeros, and every number is brought into its range, so each
// mutation of an input describes another archive. make_fuzz_seeds writes
// descriptions back into bytes for the seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads an input front to back; past its end every byte is zero.
class DescriptionReader {
 public:
  explicit DescriptionReader(std::string_view input) : input_(input) {}
  // A little-endian number of `bytes` bytes.
  std::uint64_t number(std::size_t bytes);
  // The next `length` bytes, fewer where the input ends.
  std::string bytes(std::size_t length);
  // A length in one byte, then that many bytes.
  std::string short_text() { return bytes(number(1)); }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
};

// Writes what DescriptionReader reads.
struct DescriptionWriter {
  std::string input;
  void number(std::uint64_t value, std::size_t bytes);
  void bytes(std::string_view value) { input += value; }
  void short_text(std::string_view value);  // at most 255 bytes
};

// A member's content: bytes written in the input, a snippet repeated (data
// that compresses), or pseudo-random bytes (data that does not).
struct ContentDescription {
  enum class Kind : std::uint8_t { literal, repeated, random };
  Kind kind = Kind::literal;
  std::string bytes;       // the content (literal) or the snippet (repeated)
  std::uint32_t size = 0;  // repeated, random: the content's size
  std::uint32_t seed = 0;  // random
};

std::string content_of(const ContentDescription& content);
// A content of at most `max_size` bytes.
ContentDescription read_content(DescriptionReader& in, std::uint32_t max_size);
void write_content(DescriptionWriter& out, const ContentDescription& content);

// What an entry's records say that is not so; at most one thing per entry.
enum class EntryTwist : std::uint8_t {
  none,
  encrypted,                // flag bit 0, with nothing encrypted
  wrong_crc,                // a CRC-32 other than the content's
  wrong_size,               // an uncompressed size other than the content's
  longer_compressed_size,   // a compressed size `twist_value` bytes larger than the data
  shorter_compressed_size,  // ... smaller (down to 0)
  unknown_method,           // a method the reader does not know, the content stored as it is
  shared_header,            // the directory gives entry `twist_value`'s local-header offset
  count
};

struct EntryDescription {
  std::string name;                    // the stored name bytes...
  std::optional<std::size_t> name_of;  // ...or those of this earlier entry
  std::uint16_t method = 0;            // 0, 8, 12 or 14
  bool utf8_flag = false;              // flag bit 11
  bool flag_bit_1 = false;             // for LZMA: the stream ends with an end marker
  bool flag_bit_3 = false;             // a data descriptor is announced, though none is written
  bool directory_attribute = false;    // the MS-DOS directory attribute
  bool claims_large_dictionary = false;  // LZMA: the properties claim 4 GiB - 1
  std::optional<std::string> local_name;  // the local header's own name, when it differs
  std::string local_extra;                 // the local header's extra field
  ContentDescription content;
  EntryTwist twist = EntryTwist::none;
  std::uint16_t twist_value = 0;
};

inline constexpr std::size_t MAX_ARCHIVE_ENTRIES = 12;
// Beyond four of the reader's pieces, kept small enough for quick inputs.
inline constexpr std::uint32_t MAX_ENTRY_SIZE = 256 * 1024 + 7;

struct ArchiveDescription {
  std::vector<EntryDescription> entries;
  bool zip64_end = false;                      // ZIP64 end record and locator
  std::optional<std::int8_t> count_difference;  // the end record counts this many entries more (or fewer)
  std::string comment;                          // the archive comment
};

ArchiveDescription read_archive(std::string_view input);
std::string written_archive(const ArchiveDescription& archive);

struct WriterMemberDescription {
  std::string name;        // raw bytes, of which the target makes a valid name
  bool from_file = false;  // added as a file rather than as bytes
  std::int64_t when = 0;   // its time stamp, in seconds since 1970 (outside 1980 to 2107 now and then)
  ContentDescription content;
};

inline constexpr std::size_t MAX_WRITER_MEMBERS = 10;
// Eight of the writer's blocks and a little more.
inline constexpr std::uint32_t MAX_MEMBER_SIZE = 1024 * 1024 + 3;
inline constexpr std::size_t MAX_WRITER_WORKERS = 8;

struct WriterDescription {
  std::size_t workers = 2;  // the "several" workers, 2 to MAX_WRITER_WORKERS, compared with one
  std::vector<WriterMemberDescription> members;
};

WriterDescription read_writer_input(std::string_view input);
std::string written_writer_input(const WriterDescription& writer);
