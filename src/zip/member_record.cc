/*
 * Turns a directory entry into the figures a decoder needs and the place of its data.
 * read_zip_member_record() reads the entry's record again, parses the fixed part, cuts out the
 * name and extra field, and replaces marked figures by their ZIP64 values. zip_member_data() takes
 * that result and reads the local header to find where the data starts. The views handed around
 * point into the caller's bytes, which must outlive them.
 */
#include "zip/member_record.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zip/cursor.h"
#include "zip/format.h"
#include "zip/member_error.h"

namespace zf = zip_format;

namespace {

// Replaces each of `fields` that holds the mark by the next 8-byte value of
// the ZIP64 extended-information field, in the field's order; false when the
// field has no value for one of them.
bool apply_zip64_field(std::string_view extra, std::initializer_list<std::uint64_t*> fields) {
  // Filled only when the first mark is met, so a record without marks needs no ZIP64 field.
  std::optional<RecordReader> values;
  for (std::uint64_t* field : fields) {
    // An unmarked field uses up no value: if only the compressed size and the offset are marked,
    // the first 8 bytes are the compressed size and the next 8 the offset.
    if (*field != zf::MARK_32) continue;
    if (!values) {
      const std::optional<std::string_view> block = zip_extra_block(extra, zf::ZIP64_EXTRA_ID);
      if (!block) return false;
      values.emplace(*block);
    }
    if (values->remaining() < 8) return false;
    *field = values->u64();
  }
  return true;
}

}  // namespace

std::optional<ZipCentralHeader> read_zip_central_header(std::string_view bytes) {
  if (bytes.size() < zf::CENTRAL_HEADER_SIZE) return std::nullopt;
  RecordReader fields(bytes);
  if (fields.u32() != zf::CENTRAL_HEADER_SIGNATURE) return std::nullopt;
  ZipCentralHeader header;
  fields.skip(2 + 2);  // the versions made by and needed
  header.flags = fields.u16();
  header.method = fields.u16();
  fields.skip(4);  // time and date
  header.crc = fields.u32();
  header.compressed_size = fields.u32();
  header.uncompressed_size = fields.u32();
  // The three lengths are taken as they stand. Only the fixed part is known to be present here, so
  // the caller must compare record_size() with the bytes it has.
  header.name_length = fields.u16();
  header.extra_length = fields.u16();
  header.comment_length = fields.u16();
  fields.skip(2 + 2 + 4);  // disk, internal and external attributes
  header.local_header_offset = fields.u32();
  return header;
}

ZipCentralRecord read_zip_central_record(const ZipCentralHeader& header, std::string_view bytes) {
  RecordReader fields(bytes);
  fields.skip(zf::CENTRAL_HEADER_SIZE);
  // Read before the extra field, because the reader moves on by what it hands out.
  const std::string_view name = fields.bytes(header.name_length);
  return ZipCentralRecord{header, name, fields.bytes(header.extra_length)};
}

std::optional<std::string_view> zip_extra_block(std::string_view extra, std::uint16_t id) {
  RecordReader blocks(extra);
  while (blocks.remaining() >= 4) {
    const std::uint16_t block_id = blocks.u16();
    const std::uint16_t length = blocks.u16();
    if (length > blocks.remaining()) break;
    const std::string_view data = blocks.bytes(length);
    if (block_id == id) return data;
  }
  return std::nullopt;
}

std::optional<ZipMemberRecord> parse_zip_member_record(const ZipCentralRecord& central) {
  const ZipCentralHeader& header = central.header;
  ZipMemberRecord record{header.flags,           header.method,
                         header.crc,             header.compressed_size,
                         header.uncompressed_size, header.local_header_offset};
  // ZIP64 puts the uncompressed size before the compressed one, the reverse of the classic record,
  // so this order must stay.
  if (!apply_zip64_field(central.extra,
                         {&record.uncompressed_size, &record.compressed_size, &record.local_header_offset})) {
    return std::nullopt;
  }
  return record;
}

ZipMemberRecord read_zip_member_record(const ByteSource& archive, const ZipDirectoryEntry& entry) {
  const std::string bytes =
      read_member_bytes([&] { return archive.read_exactly(entry.record_offset, entry.record_size); });
  // The record was whole when the archive was opened; a file changed since
  // may no longer hold it there.
  const std::optional<ZipCentralHeader> header = read_zip_central_header(bytes);
  // Comes before read_zip_central_record(), which requires `bytes` to hold the whole record.
  if (!header || header->record_size() != bytes.size()) {
    throw ZipMemberError("its central directory record is damaged");
  }
  const std::optional<ZipMemberRecord> record = parse_zip_member_record(read_zip_central_record(*header, bytes));
  if (!record) throw ZipMemberError("its ZIP64 extra field is missing or too short");
  return *record;
}

ByteRange zip_member_data(const ByteSource& archive, const ZipMemberRecord& record) {
  const std::uint64_t header = record.local_header_offset;
  // The first test keeps the subtraction from wrapping. Adding to `header` instead could overflow,
  // since a ZIP64 offset may be any 64-bit value.
  if (header > archive.size || archive.size - header < zf::LOCAL_HEADER_SIZE) {
    throw ZipMemberError("its local header lies beyond the end of the archive");
  }
  const std::string fixed = read_member_bytes([&] { return archive.read_exactly(header, zf::LOCAL_HEADER_SIZE); });
  RecordReader fields(fixed);
  if (fields.u32() != zf::LOCAL_HEADER_SIGNATURE) throw ZipMemberError("its local header is damaged");
  // These 22 bytes follow the 4 of the signature and lead to offset 26, where the two lengths
  // stand.
  fields.skip(2 + 2 + 2 + 4 + 4 + 4 + 4);  // version, flags, method, time and date, CRC-32, sizes
  const std::uint16_t name_length = fields.u16();
  const std::uint16_t extra_length = fields.u16();
  const std::uint64_t data = header + zf::LOCAL_HEADER_SIZE + name_length + extra_length;
  if (data > archive.size || archive.size - data < record.compressed_size) {
    throw ZipMemberError("its data reaches beyond the end of the archive");
  }
  return ByteRange{data, record.compressed_size};
}
