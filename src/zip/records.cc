#include "zip/records.h"

#include <algorithm>

#include "zip/format.h"
#include "zip/little_endian.h"

namespace zf = zip_format;

namespace {

constexpr std::uint64_t ZIP64_SIZES_FROM = 0xFFFFFFFFull - 0xFFFFFFFFull / 1024;
// The member count from which the classic field no longer serves (its
// all-ones value itself sends readers to the ZIP64 record).
constexpr std::uint64_t ZIP64_COUNT_FROM = zf::MARK_16;

bool offset_needs_zip64(std::uint64_t offset) { return offset >= zf::MARK_32; }

bool uses_zip64(const MemberRecord& member) {
  return member.zip64_sizes || offset_needs_zip64(member.local_header_offset);
}

std::uint16_t version_needed(const MemberRecord& member) {
  return uses_zip64(member) ? zf::VERSION_ZIP64 : zf::VERSION_DEFLATE;
}

// A name outside ASCII is stored as UTF-8 and says so; an ASCII name reads
// the same in every encoding, so it carries no flag.
bool needs_utf8_flag(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::uint16_t general_flags(const MemberRecord& member) {
  return needs_utf8_flag(member.name) ? zf::FLAG_UTF8_NAME : 0;
}

// A ZIP64 extended-information field holding `values` in the format's order
// (uncompressed size, compressed size, local header offset), as far as
// they are there; nothing when there are none.
std::string zip64_field(std::initializer_list<std::uint64_t> values) {
  std::string field;
  if (values.size() == 0) return field;
  append_le(field, zf::ZIP64_EXTRA_ID, 2);
  append_le(field, 8 * values.size(), 2);
  for (const std::uint64_t value : values) append_le(field, value, 8);
  return field;
}

std::string central_zip64_field(const MemberRecord& member) {
  const bool sizes = member.zip64_sizes, offset = offset_needs_zip64(member.local_header_offset);
  if (sizes && offset) return zip64_field({member.uncompressed_size, member.compressed_size, member.local_header_offset});
  if (sizes) return zip64_field({member.uncompressed_size, member.compressed_size});
  if (offset) return zip64_field({member.local_header_offset});
  return zip64_field({});
}

// Where the fields that the local header and the central entry share lie
// in each of them.
struct SharedFields {
  std::size_t flags, method, dos_time, crc32, compressed_size, uncompressed_size;
};
constexpr SharedFields LOCAL_FIELDS{zf::local::FLAGS,    zf::local::METHOD,          zf::local::DOS_TIME,
                                    zf::local::CRC32,    zf::local::COMPRESSED_SIZE, zf::local::UNCOMPRESSED_SIZE};
constexpr SharedFields CENTRAL_FIELDS{zf::central::FLAGS, zf::central::METHOD,          zf::central::DOS_TIME,
                                      zf::central::CRC32, zf::central::COMPRESSED_SIZE, zf::central::UNCOMPRESSED_SIZE};

void put_shared_fields(std::string& record, const SharedFields& at, const MemberRecord& member) {
  put_le(record, at.flags, general_flags(member), 2);
  put_le(record, at.method, zf::METHOD_DEFLATE, 2);
  put_le(record, at.dos_time, member.dos_date_time, 4);
  put_le(record, at.crc32, member.crc32, 4);
  put_le(record, at.compressed_size, member.zip64_sizes ? zf::MARK_32 : member.compressed_size, 4);
  put_le(record, at.uncompressed_size, member.zip64_sizes ? zf::MARK_32 : member.uncompressed_size, 4);
}

void append_zip64_end(std::string& out, std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  std::string record(zf::zip64_end::SIZE, '\0');
  put_le(record, 0, zf::ZIP64_END_RECORD_SIGNATURE, 4);
  put_le(record, zf::zip64_end::RECORD_SIZE, zf::zip64_end::SIZE - 12, 8);
  put_le(record, zf::zip64_end::VERSION_MADE_BY, zf::VERSION_ZIP64, 2);
  put_le(record, zf::zip64_end::VERSION_NEEDED, zf::VERSION_ZIP64, 2);
  put_le(record, zf::zip64_end::ENTRIES_ON_DISK, count, 8);
  put_le(record, zf::zip64_end::ENTRIES, count, 8);
  put_le(record, zf::zip64_end::DIRECTORY_SIZE, size, 8);
  put_le(record, zf::zip64_end::DIRECTORY_OFFSET, offset, 8);
  std::string locator(zf::zip64_locator::SIZE, '\0');
  put_le(locator, 0, zf::ZIP64_LOCATOR_SIGNATURE, 4);
  put_le(locator, zf::zip64_locator::END_RECORD_OFFSET, offset + size, 8);  // it follows the directory
  put_le(locator, zf::zip64_locator::DISKS, 1, 4);
  out += record;
  out += locator;
}

}  // namespace

bool zip64_sizes_needed(std::uint64_t uncompressed_size) { return uncompressed_size >= ZIP64_SIZES_FROM; }

bool sizes_fit(const MemberRecord& member) {
  return member.zip64_sizes || (member.compressed_size < zf::MARK_32 && member.uncompressed_size < zf::MARK_32);
}

std::string local_header(const MemberRecord& member) {
  std::string header(zf::local::SIZE, '\0');
  const std::string extra = member.zip64_sizes ? zip64_field({member.uncompressed_size, member.compressed_size}) : "";
  put_le(header, 0, zf::LOCAL_HEADER_SIGNATURE, 4);
  put_le(header, zf::local::VERSION_NEEDED, version_needed(member), 2);
  put_shared_fields(header, LOCAL_FIELDS, member);
  put_le(header, zf::local::NAME_LENGTH, member.name.size(), 2);
  put_le(header, zf::local::EXTRA_LENGTH, extra.size(), 2);
  return header + member.name + extra;
}

std::string central_directory_entry(const MemberRecord& member) {
  std::string entry(zf::central::SIZE, '\0');
  const std::string extra = central_zip64_field(member);
  put_le(entry, 0, zf::CENTRAL_HEADER_SIGNATURE, 4);
  put_le(entry, zf::central::VERSION_MADE_BY, (zf::HOST_UNIX << 8) | version_needed(member), 2);
  put_le(entry, zf::central::VERSION_NEEDED, version_needed(member), 2);
  put_shared_fields(entry, CENTRAL_FIELDS, member);
  put_le(entry, zf::central::NAME_LENGTH, member.name.size(), 2);
  put_le(entry, zf::central::EXTRA_LENGTH, extra.size(), 2);
  put_le(entry, zf::central::EXTERNAL_ATTRIBUTES, static_cast<std::uint64_t>(member.unix_mode) << 16, 4);
  put_le(entry, zf::central::LOCAL_HEADER_OFFSET, std::min<std::uint64_t>(member.local_header_offset, zf::MARK_32), 4);
  return entry + member.name + extra;
}

std::string end_records(std::uint64_t count, std::uint64_t directory_size, std::uint64_t directory_offset) {
  std::string out;
  const bool zip64 = count >= ZIP64_COUNT_FROM || directory_size >= zf::MARK_32 || directory_offset >= zf::MARK_32;
  if (zip64) append_zip64_end(out, count, directory_size, directory_offset);
  std::string record(zf::end_record::SIZE, '\0');
  put_le(record, 0, zf::END_RECORD_SIGNATURE, 4);
  const std::uint64_t classic_count = std::min<std::uint64_t>(count, zf::MARK_16);
  put_le(record, zf::end_record::ENTRIES_ON_DISK, classic_count, 2);
  put_le(record, zf::end_record::ENTRIES, classic_count, 2);
  put_le(record, zf::end_record::DIRECTORY_SIZE, std::min<std::uint64_t>(directory_size, zf::MARK_32), 4);
  put_le(record, zf::end_record::DIRECTORY_OFFSET, std::min<std::uint64_t>(directory_offset, zf::MARK_32), 4);
  return out + record;
}

std::optional<std::uint32_t> dos_date_time(std::time_t when) {
  const std::tm* local = std::localtime(&when);
  if (local == nullptr) return std::nullopt;
  const int year = local->tm_year + 1900;
  if (year < 1980 || year > 2107) return std::nullopt;
  const int seconds = local->tm_sec > 59 ? 59 : local->tm_sec;  // a leap second
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(local->tm_mon + 1) << 5) |
                             static_cast<std::uint32_t>(local->tm_mday);
  const std::uint32_t time = (static_cast<std::uint32_t>(local->tm_hour) << 11) |
                             (static_cast<std::uint32_t>(local->tm_min) << 5) |
                             static_cast<std::uint32_t>(seconds / 2);
  return (date << 16) | time;
}

