#include "zip/records.h"

#include <algorithm>
#include <initializer_list>

#include "common/platform.h"
#include "zip/cursor.h"
#include "zip/format.h"

namespace zip {

namespace {

constexpr std::uint64_t ZIP64_SIZES_FROM = 0xFFFFFFFFull - 0xFFFFFFFFull / 1024;
// The member count from which the classic field no longer serves (its
// all-ones value itself sends readers to the ZIP64 record).
constexpr std::uint64_t ZIP64_COUNT_FROM = MARK_16;

bool offset_needs_zip64(std::uint64_t offset) { return offset >= MARK_32; }

bool uses_zip64(const EntryHeader& member) {
  return member.zip64_sizes || offset_needs_zip64(member.local_header_offset);
}

std::uint16_t version_needed(const EntryHeader& member) {
  return uses_zip64(member) ? VERSION_ZIP64 : VERSION_DEFLATE;
}

// A name outside ASCII is stored as UTF-8 and says so; an ASCII name reads
// the same in every encoding, so it carries no flag.
bool needs_utf8_flag(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}


// A ZIP64 extended-information field holding `values` in the format's order
// (uncompressed size, compressed size, local header offset), as far as
// they are there; nothing when there are none.
std::string zip64_field(std::initializer_list<std::uint64_t> values) {
  if (values.size() == 0) return {};
  RecordWriter field;
  field.u16(ZIP64_EXTRA_ID).u16(8 * values.size());
  for (const std::uint64_t value : values) field.u64(value);
  return field.take();
}

std::string central_zip64_field(const EntryHeader& member) {
  const bool sizes = member.zip64_sizes, offset = offset_needs_zip64(member.local_header_offset);
  if (sizes && offset) return zip64_field({member.uncompressed_size, member.compressed_size, member.local_header_offset});
  if (sizes) return zip64_field({member.uncompressed_size, member.compressed_size});
  if (offset) return zip64_field({member.local_header_offset});
  return zip64_field({});
}

// The fields that the local header and the central entry share, in the
// order both hold them: flags, method, time and date, CRC-32 and sizes.
void write_shared_fields(RecordWriter& record, const EntryHeader& member) {
  record.u16(member.flags).u16(member.method).u32(member.dos_date_time).u32(member.crc32);
  record.u32(member.zip64_sizes ? MARK_32 : member.compressed_size);
  record.u32(member.zip64_sizes ? MARK_32 : member.uncompressed_size);
}

void write_zip64_end(RecordWriter& out, std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  out.u32(ZIP64_END_RECORD_SIGNATURE);
  out.u64(ZIP64_END_RECORD_SIZE - 12);  // the size of the rest of the record
  out.u16(VERSION_ZIP64).u16(VERSION_ZIP64);  // made by, needed
  out.u32(0).u32(0);  // this disk, the directory's disk
  out.u64(count).u64(count);  // entries on this disk, in all
  out.u64(size).u64(offset);
  // The locator.
  out.u32(ZIP64_LOCATOR_SIGNATURE);
  out.u32(0);  // the ZIP64 end record's disk
  out.u64(offset + size);  // the ZIP64 end record follows the directory
  out.u32(1);  // disks in all
}

}  // namespace

bool zip64_sizes_needed(std::uint64_t uncompressed_size) { return uncompressed_size >= ZIP64_SIZES_FROM; }

EntryHeader deflated_member_header(std::string_view name, std::uint32_t dos_time, std::uint32_t unix_mode,
                                   std::uint64_t size) {
  EntryHeader header;
  header.name = std::string(name);
  header.flags = needs_utf8_flag(name) ? FLAG_UTF8_NAME : 0;
  header.method = METHOD_DEFLATE;
  header.dos_date_time = dos_time;
  header.unix_mode = unix_mode;
  header.uncompressed_size = size;
  header.zip64_sizes = zip64_sizes_needed(size);
  return header;
}

bool sizes_fit(const EntryHeader& member) {
  return member.zip64_sizes || (member.compressed_size < MARK_32 && member.uncompressed_size < MARK_32);
}

std::string local_header(const EntryHeader& member) {
  const std::string extra = member.zip64_sizes ? zip64_field({member.uncompressed_size, member.compressed_size}) : "";
  RecordWriter header;
  header.u32(LOCAL_HEADER_SIGNATURE).u16(version_needed(member));
  write_shared_fields(header, member);
  header.u16(member.name.size()).u16(extra.size());
  header.bytes(member.name).bytes(extra);
  return header.take();
}

std::string central_directory_entry(const EntryHeader& member) {
  const std::string extra = central_zip64_field(member);
  RecordWriter entry;
  entry.u32(CENTRAL_HEADER_SIGNATURE);
  entry.u16((HOST_UNIX << 8) | version_needed(member)).u16(version_needed(member));  // made by, needed
  write_shared_fields(entry, member);
  entry.u16(member.name.size()).u16(extra.size()).u16(0);  // lengths of name, extra field, comment
  entry.u16(0).u16(0);  // disk, internal attributes
  entry.u32(static_cast<std::uint64_t>(member.unix_mode) << 16);  // external attributes
  entry.u32(std::min<std::uint64_t>(member.local_header_offset, MARK_32));
  entry.bytes(member.name).bytes(extra);
  return entry.take();
}

std::string end_records(std::uint64_t count, std::uint64_t directory_size, std::uint64_t directory_offset) {
  RecordWriter out;
  const bool zip64 = count >= ZIP64_COUNT_FROM || directory_size >= MARK_32 || directory_offset >= MARK_32;
  if (zip64) write_zip64_end(out, count, directory_size, directory_offset);
  const std::uint64_t classic_count = std::min<std::uint64_t>(count, MARK_16);
  out.u32(END_RECORD_SIGNATURE);
  out.u16(0).u16(0);  // this disk, the directory's disk
  out.u16(classic_count).u16(classic_count);  // entries on this disk, in all
  out.u32(std::min<std::uint64_t>(directory_size, MARK_32));
  out.u32(std::min<std::uint64_t>(directory_offset, MARK_32));
  out.u16(0);  // comment length
  return out.take();
}

std::optional<std::uint32_t> dos_date_time(std::time_t when) {
  const std::optional<std::tm> local = platform::local_time(when);
  if (!local) return std::nullopt;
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

}  // namespace zip
