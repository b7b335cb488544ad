#include "zip/directory.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "common/chunks.h"
#include "zip/directory_location.h"
#include "zip/format.h"
#include "zip/little_endian.h"

namespace zf = zip_format;

namespace {


std::uint16_t get16(std::string_view bytes, std::size_t pos) { return static_cast<std::uint16_t>(read_le(bytes, pos, 2)); }

[[noreturn]] void fail(const std::string& cause) { throw std::runtime_error("damaged ZIP directory: " + cause); }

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
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(READ_CHUNK_SIZE, needed), end - next));
      block += source.read_at(next, length);
      next += length;
    }
    return true;
  }
  bool at_end() const { return pos == block.size() && next == end; }
  std::string_view here() const { return std::string_view(block).substr(pos); }
};

// The record at the parser's place, added to `directory` as entry `number`.
void parse_entry(DirectoryReader& reader, std::uint64_t number, ZipDirectory& directory) {
  if (!reader.ensure(zf::central::SIZE) || read_le(reader.here(), 0, 4) != zf::CENTRAL_HEADER_SIGNATURE) {
    fail_entry(number);
  }
  const std::uint16_t name_length = get16(reader.here(), zf::central::NAME_LENGTH);
  const std::size_t record_size = zf::central::SIZE + name_length + get16(reader.here(), zf::central::EXTRA_LENGTH) +
                                  get16(reader.here(), zf::central::COMMENT_LENGTH);
  if (!reader.ensure(record_size)) fail_entry(number);
  directory.entries.push_back({reader.block_offset + reader.pos, directory.stored_names.size(),
                               static_cast<std::uint32_t>(record_size), name_length,
                               get16(reader.here(), zf::central::FLAGS)});
  directory.stored_names += reader.here().substr(zf::central::SIZE, name_length);
  reader.pos += record_size;
}

void parse_entries(const ByteSource& source, const ZipDirectoryLocation& location, ZipDirectory& directory) {
  // Every entry takes at least its fixed part, so the size caps the count.
  if (location.entries > location.size / zf::central::SIZE) {
    fail("the central directory is too small for its " + std::to_string(location.entries) + " entries");
  }
  DirectoryReader reader{source, location.offset, location.offset + location.size, {}, location.offset};
  directory.entries.reserve(static_cast<std::size_t>(location.entries));
  directory.stored_names.reserve(static_cast<std::size_t>(location.size - location.entries * zf::central::SIZE));
  while (!reader.at_end()) parse_entry(reader, directory.entries.size() + 1, directory);
  if (directory.entries.size() < location.entries) {
    fail("the end record counts " + std::to_string(location.entries) + " entries, the central directory holds " +
         std::to_string(directory.entries.size()));
  }
}

}  // namespace

ZipDirectory read_zip_directory(const ByteSource& source) {
  const ZipDirectoryLocation location = locate_zip_directory(source);
  ZipDirectory directory;
  directory.offset = location.offset;
  parse_entries(source, location, directory);
  return directory;
}
