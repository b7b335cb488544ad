#include "zip/directory_location.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zip/format.h"
#include "zip/little_endian.h"

namespace zf = zip_format;

namespace {

// Most archives carry no comment, so a short tail nearly always holds the
// end record and the long search is the exception.
constexpr std::size_t SHORT_TAIL_SIZE = 1024;
constexpr std::size_t FULL_TAIL_SIZE = zf::end_record::SIZE + zf::end_record::MAX_COMMENT_SIZE;

std::uint64_t get16(std::string_view bytes, std::size_t pos) { return read_le(bytes, pos, 2); }
std::uint64_t get32(std::string_view bytes, std::size_t pos) { return read_le(bytes, pos, 4); }
std::uint64_t get64(std::string_view bytes, std::size_t pos) { return read_le(bytes, pos, 8); }

[[noreturn]] void fail(const std::string& cause) { throw std::runtime_error("damaged ZIP directory: " + cause); }

// Positions in `tail` of every end record signature whose comment fits
// before the end, the last first.
std::vector<std::size_t> end_record_candidates(std::string_view tail) {
  std::vector<std::size_t> found;
  if (tail.size() < zf::end_record::SIZE) return found;
  for (std::size_t pos = tail.size() - zf::end_record::SIZE + 1; pos-- > 0;) {
    if (get32(tail, pos) == zf::END_RECORD_SIGNATURE &&
        pos + zf::end_record::SIZE + get16(tail, pos + zf::end_record::COMMENT_LENGTH) <= tail.size()) {
      found.push_back(pos);
    }
  }
  return found;
}

ZipDirectoryLocation classic_location(std::string_view end, std::uint64_t end_offset) {
  return {get32(end, zf::end_record::DIRECTORY_OFFSET), get32(end, zf::end_record::DIRECTORY_SIZE),
          get16(end, zf::end_record::ENTRIES), end_offset};
}

// What the ZIP64 locator right before the end record at `end_offset` leads
// to: nothing when no locator stands there; else the ZIP64 end record's
// figures, or why they cannot be had.
struct Zip64Lookup {
  bool located = false;
  std::optional<ZipDirectoryLocation> location;
  std::string problem;
};

Zip64Lookup look_up_zip64(const ByteSource& source, std::uint64_t end_offset) {
  if (end_offset < zf::zip64_locator::SIZE) return {};
  const std::uint64_t locator_offset = end_offset - zf::zip64_locator::SIZE;
  const std::string locator = source.read_at(locator_offset, zf::zip64_locator::SIZE);
  if (get32(locator, 0) != zf::ZIP64_LOCATOR_SIGNATURE) return {};
  const std::uint64_t record_offset = get64(locator, zf::zip64_locator::END_RECORD_OFFSET);
  if (locator_offset < zf::zip64_end::SIZE || record_offset > locator_offset - zf::zip64_end::SIZE) {
    return {true, std::nullopt, "the ZIP64 end record lies outside the file"};
  }
  const std::string record = source.read_at(record_offset, zf::zip64_end::SIZE);
  if (get32(record, 0) != zf::ZIP64_END_RECORD_SIGNATURE) {
    return {true, std::nullopt, "the ZIP64 end record is missing"};
  }
  const ZipDirectoryLocation location{get64(record, zf::zip64_end::DIRECTORY_OFFSET),
                                      get64(record, zf::zip64_end::DIRECTORY_SIZE),
                                      get64(record, zf::zip64_end::ENTRIES), record_offset};
  return {true, location, {}};
}

// True when the directory ends right where the records after it begin and,
// unless it is empty, starts with a central-directory header.
bool directory_is_there(const ByteSource& source, const ZipDirectoryLocation& location) {
  if (location.offset > location.limit || location.size != location.limit - location.offset) return false;
  if (location.size == 0) return true;
  return location.size >= 4 && get32(source.read_at(location.offset, 4), 0) == zf::CENTRAL_HEADER_SIGNATURE;
}

// The location that the end record at `end_offset` names, if its directory
// is really there; the ZIP64 figures are tried first, where a locator leads
// to a ZIP64 end record.
std::optional<ZipDirectoryLocation> verified_location(const ByteSource& source, std::uint64_t end_offset,
                                                      std::string_view end) {
  const Zip64Lookup zip64 = look_up_zip64(source, end_offset);
  if (zip64.location && directory_is_there(source, *zip64.location)) return zip64.location;
  const ZipDirectoryLocation classic = classic_location(end, end_offset);
  if (directory_is_there(source, classic)) return classic;
  return std::nullopt;
}

// The location that the end record at `end_offset` names, taken as it is:
// the ZIP64 figures wherever a locator stands before it.
ZipDirectoryLocation unverified_location(const ByteSource& source, std::uint64_t end_offset) {
  const std::string end = source.read_at(end_offset, zf::end_record::SIZE);
  const Zip64Lookup zip64 = look_up_zip64(source, end_offset);
  if (zip64.located && !zip64.location) fail(zip64.problem);
  const ZipDirectoryLocation location = zip64.location ? *zip64.location : classic_location(end, end_offset);
  if (location.offset > location.limit || location.size > location.limit - location.offset) {
    fail("the central directory lies outside the file");
  }
  return location;
}

}  // namespace

ZipDirectoryLocation locate_zip_directory(const ByteSource& source) {
  std::optional<std::uint64_t> last_candidate;
  std::uint64_t checked_from = source.size;  // candidates from here on have been tried
  for (const std::size_t wanted : {SHORT_TAIL_SIZE, FULL_TAIL_SIZE}) {
    const std::uint64_t length = std::min<std::uint64_t>(wanted, source.size);
    const std::uint64_t start = source.size - length;
    const std::string tail = source.read_at(start, static_cast<std::size_t>(length));
    for (const std::size_t pos : end_record_candidates(tail)) {
      if (!last_candidate) last_candidate = start + pos;
      if (start + pos >= checked_from) continue;
      const auto location = verified_location(source, start + pos, std::string_view(tail).substr(pos));
      if (location) return *location;
    }
    checked_from = start;
    if (length == source.size) break;
  }
  if (!last_candidate) throw std::runtime_error("not a ZIP archive (it has no end of central directory record)");
  return unverified_location(source, *last_candidate);
}
