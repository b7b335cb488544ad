#include "zip/directory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "common/chunks.h"
#include "common/utf8.h"
#include "zip/directory_location.h"
#include "zip/format.h"
#include "zip/member_record.h"

namespace zip {

namespace {

[[noreturn]] void fail(const std::string& cause) { throw std::runtime_error("damaged ZIP directory: " + cause); }

[[noreturn]] void fail_entry(std::uint64_t number) {
  fail("central directory entry " + std::to_string(number) + " is damaged");
}

// The directory's bytes, fetched a block at a time as the parser asks, into
// one buffer that is neither zeroed nor copied again: a directory of many
// entries is megabytes.
struct DirectoryReader {
  // The directory lies from `start` to `end` in the container.
  DirectoryReader(const ByteSource& source, std::uint64_t start, std::uint64_t end)
      : source(source), next(start), end(end), block_offset(start) {}

  const ByteSource& source;
  std::uint64_t next;          // next container offset to fetch
  std::uint64_t end;           // where the directory ends
  std::uint64_t block_offset;  // the container offset of buffer[0]
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t filled = 0;  // bytes fetched into `buffer`
  std::size_t pos = 0;     // the parser's place in `buffer`

  // True when `needed` bytes from the parser's place are in `buffer`.
  bool ensure(std::size_t needed) {
    while (filled - pos < needed) {
      if (next == end) return false;
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(READ_CHUNK_SIZE, needed), end - next));
      make_room(length);
      source.read_exactly(next, buffer.get() + filled, length);
      filled += length;
      next += length;
    }
    return true;
  }
  // Drops the bytes passed and makes room for `length` more after the rest.
  void make_room(std::size_t length) {
    const std::size_t kept = filled - pos;
    if (kept + length > capacity) {
      // Twice a fetch, so that what a record leaves over fits beside the next.
      capacity = std::max(kept + length, 2 * READ_CHUNK_SIZE);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (kept > 0) std::memcpy(grown.get(), buffer.get() + pos, kept);
      buffer = std::move(grown);
    } else {
      std::memmove(buffer.get(), buffer.get() + pos, kept);
    }
    block_offset += pos;
    pos = 0;
    filled = kept;
  }
  bool at_end() const { return pos == filled && next == end; }
  std::string_view here() const { return {buffer.get() + pos, filled - pos}; }
};

// a + b, or the largest offset where the sum would wrap around.
std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The least span of the member whose directory record has `header`.
std::optional<MemberSpan> member_span(const std::optional<EntryHeader>& header, std::size_t entry) {
  if (!header) return std::nullopt;
  const std::uint64_t start = header->local_header_offset;
  return MemberSpan{start, saturated_sum(saturated_sum(start, LOCAL_HEADER_SIZE), header->compressed_size),
                       entry};
}

// The size of the record at the parser's place, which is then in the buffer
// whole; it fails as entry `number`.
std::size_t next_record_size(DirectoryReader& reader, std::uint64_t number) {
  if (!reader.ensure(CENTRAL_HEADER_SIZE)) fail_entry(number);
  const std::optional<std::size_t> size = central_record_size(reader.here());
  if (!size || !reader.ensure(*size)) fail_entry(number);
  return *size;
}

void note_invalid_name(Directory& directory, const NameBytes& name) {
  if (name.utf8 && !directory.invalid_utf8_name && !is_valid_utf8(name.bytes)) {
    directory.invalid_utf8_name.emplace(name.bytes);
  }
}

// The record at the parser's place, entry `number`, added to `directory`
// unless `only` passes it over, and its span to `spans` if given.
void parse_entry(DirectoryReader& reader, std::uint64_t number, Directory& directory,
                 std::vector<MemberSpan>* spans, const NameMatcher* only) {
  const std::size_t record_size = next_record_size(reader, number);
  const CentralRecord record = read_central_record(reader.here().substr(0, record_size));
  const NameBytes name = choose_name(record.name, record.flags, record.extra);
  note_invalid_name(directory, name);
  if (only && !only->matches(name.bytes, name.utf8)) {
    reader.pos += record_size;
    return;
  }
  const std::optional<EntryHeader>& header = record.header;
  if (spans) {
    if (const auto span = member_span(header, directory.entries.size())) spans->push_back(*span);
  }
  directory.entries.push_back({reader.block_offset + reader.pos, directory.name_bytes.size(),
                               header ? header->uncompressed_size : 0, static_cast<std::uint32_t>(record_size),
                               static_cast<std::uint16_t>(name.bytes.size()), name.utf8, header.has_value()});
  directory.name_bytes += name.bytes;
  reader.pos += record_size;
}

// Room for every entry the end record counts.
void reserve_for(const DirectoryLocation& location, Directory& directory, std::vector<MemberSpan>* spans) {
  directory.entries.reserve(static_cast<std::size_t>(location.entries));
  if (spans) spans->reserve(static_cast<std::size_t>(location.entries));
  // A chosen name is the stored one or lies in the extra field: either way
  // within what the fixed parts leave of the directory.
  directory.name_bytes.reserve(static_cast<std::size_t>(location.size - location.entries * CENTRAL_HEADER_SIZE));
}

void parse_entries(const ByteSource& source, const DirectoryLocation& location, Directory& directory,
                   std::vector<MemberSpan>* spans, const NameMatcher* only) {
  // Every entry takes at least its fixed part, so the size caps the count.
  if (location.entries > location.size / CENTRAL_HEADER_SIZE) {
    fail("the central directory is too small for its " + std::to_string(location.entries) + " entries");
  }
  DirectoryReader reader(source, location.offset, location.offset + location.size);
  if (!only) reserve_for(location, directory, spans);
  std::uint64_t count = 0;
  while (!reader.at_end()) parse_entry(reader, ++count, directory, spans, only);
  if (count < location.entries) {
    fail("the end record counts " + std::to_string(location.entries) + " entries, the central directory holds " +
         std::to_string(count));
  }
}

}  // namespace

Directory read_directory(const ByteSource& source, std::vector<MemberSpan>* spans,
                                const NameMatcher* only) {
  const DirectoryLocation location = locate_directory(source);
  Directory directory;
  parse_entries(source, location, directory, spans, only);
  return directory;
}

std::optional<std::pair<std::size_t, std::size_t>> find_overlapping_members(std::vector<MemberSpan>& spans) {
  // Ties in the offset keep the directory's order, so the same two are named
  // every time.
  std::sort(spans.begin(), spans.end(), [](const MemberSpan& a, const MemberSpan& b) {
    return a.start != b.start ? a.start < b.start : a.entry < b.entry;
  });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    const MemberSpan& before = spans[i - 1];
    if (before.start == spans[i].start || before.end > spans[i].start) {
      return std::make_pair(before.entry, spans[i].entry);
    }
  }
  return std::nullopt;
}

}  // namespace zip
