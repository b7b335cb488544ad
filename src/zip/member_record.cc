#include "zip/member_record.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "zip/cursor.h"
#include "zip/format.h"
#include "zip/member_error.h"

namespace zip {

namespace {

// Replaces each of `fields` that holds the mark by the next 8-byte value of
// the ZIP64 extended-information field, in the field's order; false when the
// field has no value for one of them.
bool apply_zip64_field(std::string_view extra, std::initializer_list<std::uint64_t*> fields) {
  std::optional<RecordReader> values;
  for (std::uint64_t* field : fields) {
    if (*field != MARK_32) continue;
    if (!values) {
      const std::optional<std::string_view> block = extra_block(extra, ZIP64_EXTRA_ID);
      if (!block) return false;
      values.emplace(*block);
    }
    if (values->remaining() < 8) return false;
    *field = values->u64();
  }
  return true;
}

// The fixed part's lengths of the name, extra field and comment, after
// the fields before them.
struct FixedLengths {
  std::uint16_t name;
  std::uint16_t extra;
  std::uint16_t comment;
};

FixedLengths fixed_lengths(std::string_view bytes) {
  RecordReader fields(bytes.substr(28));
  const std::uint16_t name = fields.u16();
  const std::uint16_t extra = fields.u16();
  return {name, extra, fields.u16()};
}

}  // namespace

std::optional<std::size_t> central_record_size(std::string_view bytes) {
  if (bytes.size() < CENTRAL_HEADER_SIZE) return std::nullopt;
  if (RecordReader(bytes).u32() != CENTRAL_HEADER_SIGNATURE) return std::nullopt;
  const FixedLengths lengths = fixed_lengths(bytes);
  return CENTRAL_HEADER_SIZE + lengths.name + lengths.extra + lengths.comment;
}

// The sizes and the offset that hold the mark come from the ZIP64 field,
// in the format's order.
CentralRecord read_central_record(std::string_view bytes) {
  RecordReader fields(bytes);
  fields.skip(4 + 2 + 2);  // the signature, the versions made by and needed
  CentralRecord record;
  EntryHeader header;
  header.flags = record.flags = fields.u16();
  header.method = fields.u16();
  header.dos_date_time = fields.u32();
  header.crc32 = fields.u32();
  header.compressed_size = fields.u32();
  header.uncompressed_size = fields.u32();
  const FixedLengths lengths{fields.u16(), fields.u16(), fields.u16()};
  fields.skip(2 + 2 + 4);  // disk, internal and external attributes
  header.local_header_offset = fields.u32();
  record.name = fields.bytes(lengths.name);
  record.extra = fields.bytes(lengths.extra);
  if (apply_zip64_field(record.extra,
                        {&header.uncompressed_size, &header.compressed_size, &header.local_header_offset})) {
    record.header = std::move(header);
  }
  return record;
}

std::optional<std::string_view> extra_block(std::string_view extra, std::uint16_t id) {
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

EntryHeader read_entry_header(const ByteSource& archive, const DirectoryEntry& entry) {
  const std::string bytes =
      read_member_bytes([&] { return archive.read_exactly(entry.record_offset, entry.record_size); });
  // The record was whole when the archive was opened; a file changed since
  // may no longer hold it there.
  if (central_record_size(bytes) != bytes.size()) throw MemberError("its central directory record is damaged");
  std::optional<EntryHeader> header = read_central_record(bytes).header;
  if (!header) throw MemberError("its ZIP64 extra field is missing or too short");
  return std::move(*header);
}

ByteRange member_data(const ByteSource& archive, const EntryHeader& header) {
  const std::uint64_t local = header.local_header_offset;
  if (local > archive.size || archive.size - local < LOCAL_HEADER_SIZE) {
    throw MemberError("its local header lies beyond the end of the archive");
  }
  const std::string fixed = read_member_bytes([&] { return archive.read_exactly(local, LOCAL_HEADER_SIZE); });
  RecordReader fields(fixed);
  if (fields.u32() != LOCAL_HEADER_SIGNATURE) throw MemberError("its local header is damaged");
  fields.skip(2 + 2 + 2 + 4 + 4 + 4 + 4);  // version, flags, method, time and date, CRC-32, sizes
  const std::uint16_t name_length = fields.u16();
  const std::uint16_t extra_length = fields.u16();
  const std::uint64_t data = local + LOCAL_HEADER_SIZE + name_length + extra_length;
  if (data > archive.size || archive.size - data < header.compressed_size) {
    throw MemberError("its data reaches beyond the end of the archive");
  }
  return ByteRange{data, header.compressed_size};
}

}  // namespace zip
