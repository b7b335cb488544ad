#include "zip/directory_location.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zip/cursor.h"
#include "zip/format.h"

namespace zip {

namespace {

// Most archives carry no comment, so a short tail nearly always holds the
// end record and the long search is the exception.
constexpr std::size_t SHORT_TAIL_SIZE = 1024;
constexpr std::size_t FULL_TAIL_SIZE = END_RECORD_SIZE + MAX_COMMENT_SIZE;

[[noreturn]] void fail(const std::string& cause) { throw std::runtime_error("damaged ZIP directory: " + cause); }

// The fields of an end record that lead to the directory.
struct EndRecord {
  std::uint16_t entries = 0;
  std::uint32_t directory_size = 0;
  std::uint32_t directory_offset = 0;
  std::uint16_t comment_length = 0;
};

// The end record at the start of `bytes`, which hold at least its size;
// nothing when its signature is not there.
std::optional<EndRecord> read_end_record(std::string_view bytes) {
  RecordReader fields(bytes);
  if (fields.u32() != END_RECORD_SIGNATURE) return std::nullopt;
  EndRecord end;
  fields.skip(2 + 2 + 2);  // this disk, the directory's disk, the entries on this disk
  end.entries = fields.u16();
  end.directory_size = fields.u32();
  end.directory_offset = fields.u32();
  end.comment_length = fields.u16();
  return end;
}

// An end record found at `offset` of the container.
struct EndCandidate {
  std::uint64_t offset = 0;
  EndRecord record;
};

// Every end record in `tail`, which starts at `start` of the container,
// whose comment fits before the end, the last first.
std::vector<EndCandidate> end_record_candidates(std::string_view tail, std::uint64_t start) {
  std::vector<EndCandidate> found;
  if (tail.size() < END_RECORD_SIZE) return found;
  for (std::size_t pos = tail.size() - END_RECORD_SIZE + 1; pos-- > 0;) {
    const std::optional<EndRecord> end = read_end_record(tail.substr(pos));
    if (end && pos + END_RECORD_SIZE + end->comment_length <= tail.size()) found.push_back({start + pos, *end});
  }
  return found;
}

DirectoryLocation classic_location(const EndCandidate& end) {
  return {end.record.directory_offset, end.record.directory_size, end.record.entries, end.offset};
}

// The offset of the ZIP64 end record that the locator in `bytes` points to;
// nothing when the locator's signature is not there.
std::optional<std::uint64_t> read_zip64_locator(std::string_view bytes) {
  RecordReader fields(bytes);
  if (fields.u32() != ZIP64_LOCATOR_SIGNATURE) return std::nullopt;
  fields.skip(4);  // the disk of the ZIP64 end record
  return fields.u64();  // then the number of disks, of no use here
}

// The directory's figures in the ZIP64 end record `bytes`, which lies at
// `offset`; nothing when its signature is not there.
std::optional<DirectoryLocation> read_zip64_end_record(std::string_view bytes, std::uint64_t offset) {
  RecordReader fields(bytes);
  if (fields.u32() != ZIP64_END_RECORD_SIGNATURE) return std::nullopt;
  fields.skip(8 + 2 + 2);  // the rest's size, the versions made by and needed
  fields.skip(4 + 4 + 8);  // this disk, the directory's disk, the entries on this disk
  DirectoryLocation location;
  location.entries = fields.u64();
  location.size = fields.u64();
  location.offset = fields.u64();
  location.limit = offset;
  return location;
}

// What the ZIP64 locator right before the end record at `end_offset` leads
// to: nothing when no locator stands there; else the ZIP64 end record's
// figures, or why they cannot be had.
struct Zip64Lookup {
  bool located = false;
  std::optional<DirectoryLocation> location;
  std::string problem;
};

Zip64Lookup look_up_zip64(const ByteSource& source, std::uint64_t end_offset) {
  if (end_offset < ZIP64_LOCATOR_SIZE) return {};
  const std::uint64_t locator_offset = end_offset - ZIP64_LOCATOR_SIZE;
  const std::optional<std::uint64_t> record_offset =
      read_zip64_locator(source.read_exactly(locator_offset, ZIP64_LOCATOR_SIZE));
  if (!record_offset) return {};
  if (locator_offset < ZIP64_END_RECORD_SIZE || *record_offset > locator_offset - ZIP64_END_RECORD_SIZE) {
    return {true, std::nullopt, "the ZIP64 end record lies outside the file"};
  }
  const std::optional<DirectoryLocation> location =
      read_zip64_end_record(source.read_exactly(*record_offset, ZIP64_END_RECORD_SIZE), *record_offset);
  if (!location) return {true, std::nullopt, "the ZIP64 end record is missing"};
  return {true, location, {}};
}

// True when the directory ends right where the records after it begin and,
// unless it is empty, starts with a central-directory header.
bool directory_is_there(const ByteSource& source, const DirectoryLocation& location) {
  if (location.offset > location.limit || location.size != location.limit - location.offset) return false;
  if (location.size == 0) return true;
  return location.size >= 4 &&
         RecordReader(source.read_exactly(location.offset, 4)).u32() == CENTRAL_HEADER_SIGNATURE;
}

// The location that the end record `end` names, if its directory is really
// there; the ZIP64 figures are tried first, where a locator leads to a ZIP64
// end record.
std::optional<DirectoryLocation> verified_location(const ByteSource& source, const EndCandidate& end) {
  const Zip64Lookup zip64 = look_up_zip64(source, end.offset);
  if (zip64.location && directory_is_there(source, *zip64.location)) return zip64.location;
  const DirectoryLocation classic = classic_location(end);
  if (directory_is_there(source, classic)) return classic;
  return std::nullopt;
}

// The location that the end record `end` names, taken as it is: the ZIP64
// figures wherever a locator stands before it.
DirectoryLocation unverified_location(const ByteSource& source, const EndCandidate& end) {
  const Zip64Lookup zip64 = look_up_zip64(source, end.offset);
  if (zip64.located && !zip64.location) fail(zip64.problem);
  const DirectoryLocation location = zip64.location ? *zip64.location : classic_location(end);
  if (location.offset > location.limit || location.size > location.limit - location.offset) {
    fail("the central directory lies outside the file");
  }
  return location;
}

}  // namespace

DirectoryLocation locate_directory(const ByteSource& source) {
  std::optional<EndCandidate> last_candidate;
  std::uint64_t checked_from = source.size;  // candidates from here on have been tried
  for (const std::size_t wanted : {SHORT_TAIL_SIZE, FULL_TAIL_SIZE}) {
    const std::uint64_t length = std::min<std::uint64_t>(wanted, source.size);
    const std::uint64_t start = source.size - length;
    const std::string tail = source.read_exactly(start, static_cast<std::size_t>(length));
    for (const EndCandidate& candidate : end_record_candidates(tail, start)) {
      if (!last_candidate) last_candidate = candidate;
      if (candidate.offset >= checked_from) continue;
      const auto location = verified_location(source, candidate);
      if (location) return *location;
    }
    checked_from = start;
    if (length == source.size) break;
  }
  if (!last_candidate) throw std::runtime_error("not a ZIP archive (it has no end of central directory record)");
  return unverified_location(source, *last_candidate);
}

}  // namespace zip
