#include "intake/zip_directory.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "common/little_endian.h"

namespace {

constexpr std::size_t END_RECORD_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_RECORD_SIZE = 56;
constexpr std::size_t ENTRY_SIZE = 46;
constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;
constexpr std::size_t BLOCK_SIZE = 64 * 1024;  // the directory is read in pieces of this size
// Most archives carry no comment, so a short tail nearly always holds the
// end record and the long search is the exception.
constexpr std::size_t SHORT_TAIL_SIZE = 1024;

constexpr std::string_view END_RECORD_SIGNATURE = "PK\x05\x06";
constexpr std::string_view ZIP64_LOCATOR_SIGNATURE = "PK\x06\x07";
constexpr std::string_view ZIP64_END_RECORD_SIGNATURE = "PK\x06\x06";
constexpr std::string_view ENTRY_SIGNATURE = "PK\x01\x02";

std::uint16_t get16(std::string_view bytes, std::size_t pos) { return static_cast<std::uint16_t>(read_le(bytes, pos, 2)); }
std::uint32_t get32(std::string_view bytes, std::size_t pos) { return static_cast<std::uint32_t>(read_le(bytes, pos, 4)); }
std::uint64_t get64(std::string_view bytes, std::size_t pos) { return read_le(bytes, pos, 8); }

[[noreturn]] void fail(const std::string& cause) {
  throw std::runtime_error("damaged ZIP directory: " + cause);
}

struct DirectoryLocation {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  std::uint64_t limit = 0;  // where the records after the directory begin
};

// Position in `tail` of the last end record whose comment fits, or npos.
std::size_t find_end_record(std::string_view tail) {
  if (tail.size() < END_RECORD_SIZE) return std::string_view::npos;
  for (std::size_t pos = tail.size() - END_RECORD_SIZE + 1; pos-- > 0;) {
    if (tail.substr(pos, 4) == END_RECORD_SIGNATURE &&
        pos + END_RECORD_SIZE + get16(tail, pos + 20) <= tail.size()) {
      return pos;
    }
  }
  return std::string_view::npos;
}

// Offset of the end record in the container.
std::uint64_t locate_end_record(const ByteSource& source) {
  for (const std::size_t wanted : {SHORT_TAIL_SIZE, END_RECORD_SIZE + MAX_COMMENT_SIZE}) {
    const std::uint64_t length = std::min<std::uint64_t>(wanted, source.size);
    const std::uint64_t start = source.size - length;
    const std::size_t pos = find_end_record(source.read_at(start, static_cast<std::size_t>(length)));
    if (pos != std::string_view::npos) return start + pos;
    if (length == source.size) break;
  }
  throw std::runtime_error("not a ZIP archive (it has no end of central directory record)");
}

// Replaces the 32-bit figures by those of the ZIP64 end record, if the end
// record is preceded by a ZIP64 locator.
void apply_zip64_records(const ByteSource& source, std::uint64_t end_offset, DirectoryLocation& location) {
  if (end_offset < ZIP64_LOCATOR_SIZE) return;
  const std::string locator = source.read_at(end_offset - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE);
  if (std::string_view(locator).substr(0, 4) != ZIP64_LOCATOR_SIGNATURE) return;
  const std::uint64_t record_offset = get64(locator, 8);
  if (end_offset < ZIP64_LOCATOR_SIZE + ZIP64_END_RECORD_SIZE ||
      record_offset > end_offset - ZIP64_LOCATOR_SIZE - ZIP64_END_RECORD_SIZE) {
    fail("the ZIP64 end record lies outside the file");
  }
  const std::string record = source.read_at(record_offset, ZIP64_END_RECORD_SIZE);
  if (std::string_view(record).substr(0, 4) != ZIP64_END_RECORD_SIGNATURE) {
    fail("the ZIP64 end record is missing");
  }
  location.entries = get64(record, 32);
  location.size = get64(record, 40);
  location.offset = get64(record, 48);
  location.limit = record_offset;
}

DirectoryLocation locate_directory(const ByteSource& source) {
  const std::uint64_t end_offset = locate_end_record(source);
  const std::string end = source.read_at(end_offset, END_RECORD_SIZE);
  DirectoryLocation location{get32(end, 16), get32(end, 12), get16(end, 10), end_offset};
  apply_zip64_records(source, end_offset, location);
  if (location.offset > location.limit || location.size > location.limit - location.offset) {
    fail("the central directory lies outside the file");
  }
  if (location.entries > location.size / ENTRY_SIZE) {
    fail("the central directory is too small for its " + std::to_string(location.entries) + " entries");
  }
  return location;
}

[[noreturn]] void fail_entry(std::uint64_t number) {
  fail("central directory entry " + std::to_string(number) + " is damaged");
}

// The directory's bytes, fetched a block at a time as the parser asks.
struct DirectoryReader {
  const ByteSource& source;
  std::uint64_t next;       // next container offset to fetch
  std::uint64_t end;        // where the directory ends
  std::string block;        // fetched bytes not yet passed
  std::uint64_t block_offset;
  std::size_t pos = 0;      // the parser's place in `block`

  // True when `needed` bytes from the parser's place are in `block`.
  bool ensure(std::size_t needed) {
    while (block.size() - pos < needed) {
      if (next == end) return false;
      block.erase(0, pos);
      block_offset += pos;
      pos = 0;
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(BLOCK_SIZE, needed), end - next));
      block += source.read_at(next, length);
      next += length;
    }
    return true;
  }
  std::string_view here() const { return std::string_view(block).substr(pos); }
};

void parse_entries(const ByteSource& source, const DirectoryLocation& location, ZipDirectory& directory) {
  DirectoryReader reader{source, location.offset, location.offset + location.size, {}, location.offset};
  directory.entries.reserve(static_cast<std::size_t>(location.entries));
  directory.stored_names.reserve(static_cast<std::size_t>(location.size - location.entries * ENTRY_SIZE));
  for (std::uint64_t i = 0; i < location.entries; ++i) {
    if (!reader.ensure(ENTRY_SIZE) || reader.here().substr(0, 4) != ENTRY_SIGNATURE) fail_entry(i + 1);
    const std::uint16_t name_length = get16(reader.here(), 28);
    const std::size_t record_size =
        ENTRY_SIZE + name_length + get16(reader.here(), 30) + get16(reader.here(), 32);
    if (!reader.ensure(record_size)) fail_entry(i + 1);
    directory.entries.push_back({reader.block_offset + reader.pos, directory.stored_names.size(),
                                 static_cast<std::uint32_t>(record_size), name_length, get16(reader.here(), 8)});
    directory.stored_names += reader.here().substr(ENTRY_SIZE, name_length);
    reader.pos += record_size;
  }
}

}  // namespace

ZipDirectory read_zip_directory(const ByteSource& source) {
  const DirectoryLocation location = locate_directory(source);
  ZipDirectory directory;
  directory.offset = location.offset;
  parse_entries(source, location, directory);
  return directory;
}
