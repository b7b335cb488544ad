#include "zip/member_record.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zip/format.h"
#include "zip/little_endian.h"
#include "zip/member_error.h"

namespace zf = zip_format;

namespace {

std::uint64_t get16(std::string_view bytes, std::size_t pos) { return read_le(bytes, pos, 2); }
std::uint64_t get32(std::string_view bytes, std::size_t pos) { return read_le(bytes, pos, 4); }

// Replaces each of `fields` that holds the mark by the next 8-byte value of
// the ZIP64 extended-information field, in the field's order; false when the
// field has no value for one of them.
bool apply_zip64_field(std::string_view extra, std::initializer_list<std::uint64_t*> fields) {
  std::optional<std::string_view> values;
  for (std::uint64_t* field : fields) {
    if (*field != zf::MARK_32) continue;
    if (!values) values = zip_extra_block(extra, zf::ZIP64_EXTRA_ID);
    if (!values || values->size() < 8) return false;
    *field = read_le(*values, 0, 8);
    values->remove_prefix(8);
  }
  return true;
}

}  // namespace

std::optional<std::string_view> zip_extra_block(std::string_view extra, std::uint16_t id) {
  while (extra.size() >= 4) {
    const std::size_t length = get16(extra, 2);
    if (length > extra.size() - 4) break;
    if (get16(extra, 0) == id) return extra.substr(4, length);
    extra.remove_prefix(4 + length);
  }
  return std::nullopt;
}

std::optional<ZipMemberRecord> parse_zip_member_record(std::string_view bytes) {
  ZipMemberRecord record;
  record.flags = static_cast<std::uint16_t>(get16(bytes, zf::central::FLAGS));
  record.method = static_cast<std::uint16_t>(get16(bytes, zf::central::METHOD));
  record.crc = static_cast<std::uint32_t>(get32(bytes, zf::central::CRC32));
  record.compressed_size = get32(bytes, zf::central::COMPRESSED_SIZE);
  record.uncompressed_size = get32(bytes, zf::central::UNCOMPRESSED_SIZE);
  record.local_header_offset = get32(bytes, zf::central::LOCAL_HEADER_OFFSET);
  const std::size_t extra_start = zf::central::SIZE + get16(bytes, zf::central::NAME_LENGTH);
  const std::string_view extra = bytes.substr(extra_start, get16(bytes, zf::central::EXTRA_LENGTH));
  if (!apply_zip64_field(extra, {&record.uncompressed_size, &record.compressed_size, &record.local_header_offset})) {
    return std::nullopt;
  }
  return record;
}

ZipMemberRecord read_zip_member_record(const ByteSource& archive, const ZipDirectoryEntry& entry) {
  const std::string bytes = read_member_bytes([&] { return archive.read_at(entry.record_offset, entry.record_size); });
  const std::optional<ZipMemberRecord> record = parse_zip_member_record(bytes);
  if (!record) throw ZipMemberError("its ZIP64 extra field is missing or too short");
  return *record;
}

ByteRange zip_member_data(const ByteSource& archive, const ZipMemberRecord& record) {
  const std::uint64_t header = record.local_header_offset;
  if (header > archive.size || archive.size - header < zf::local::SIZE) {
    throw ZipMemberError("its local header lies beyond the end of the archive");
  }
  const std::string fixed = read_member_bytes([&] { return archive.read_at(header, zf::local::SIZE); });
  if (get32(fixed, 0) != zf::LOCAL_HEADER_SIGNATURE) throw ZipMemberError("its local header is damaged");
  const std::uint64_t data = header + zf::local::SIZE + get16(fixed, zf::local::NAME_LENGTH) +
                             get16(fixed, zf::local::EXTRA_LENGTH);
  if (data > archive.size || archive.size - data < record.compressed_size) {
    throw ZipMemberError("its data reaches beyond the end of the archive");
  }
  return ByteRange{data, record.compressed_size};
}
