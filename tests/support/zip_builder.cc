/*
 * Builds ZIP archives by appending little-endian fields to strings. A member is compressed first,
 * because its CRC and sizes stand in the local header ahead of the data; the same figures then
 * fill its directory record. ZipStreamBuilder sends header and data out at once but gathers the
 * directory in memory until finish, which patches borrowed offsets and writes it with the end
 * records. Declared sizes and offsets change only the fields written, while the builder's running
 * offset counts the real bytes.
 */
#include "support/zip_builder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/path_text.h"

namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, so 0x04034b50 goes out as the bytes 50 4B 03 04, "PK" and then 3, 4.
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// A 32-bit field; the fixtures made here never need ZIP64 for it.
void put32_checked(std::string& out, std::uint64_t value) {
  if (value > 0xFFFFFFFFu) throw std::runtime_error("zip_builder: a value beyond what classic ZIP records hold");
  put32(out, static_cast<std::uint32_t>(value));
}

std::string bzip2_bytes(const std::string& data) {
  // Room for bzip2's worst case, where data that does not shrink grows a little.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  // Holds the room in `out` going in and the number of bytes written coming back.
  auto length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 compression failed");
  }
  out.resize(length);
  return out;
}

// ZIP's LZMA data: version 2 bytes, properties length 2 bytes, the 5
// properties, then the raw LZMA1 stream, with an end marker if asked.
std::string lzma_bytes(const ZipFixtureEntry& entry) {
  const std::string& data = entry.data;
  lzma_options_lzma options{};
  // Returns true on failure, unlike the calls below that return a status code.
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma_lzma_preset failed");
  // The same flag bit goes into the ZIP headers, so the headers and the stream agree on whether
  // there is an end marker.
  options.ext_flags = (entry.flags & 0x0002) != 0 ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  if (entry.lzma_dictionary_size) options.dict_size = *entry.lzma_dictionary_size;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string raw(data.size() + data.size() / 2 + 1024, '\0');
  // The encoder's write position in `raw`: it starts at 0 and ends as the stream's length.
  std::size_t raw_size = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                             reinterpret_cast<std::uint8_t*>(raw.data()), &raw_size, raw.size()) != LZMA_OK) {
    throw std::runtime_error("LZMA compression failed");
  }
  std::string out;
  put16(out, 0x0910);  // encoder version 9.16
  put16(out, 5);
  // Packs three settings into one byte: pb 2, lp 0 and lc 3, as preset 6 sets them, give (2 * 5 +
  // 0) * 9 + 3 = 93, or 0x5D.
  out += static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc);
  // Only this field takes the claimed size; the stream above was made with options.dict_size.
  put32(out, entry.lzma_claimed_dictionary_size.value_or(options.dict_size));
  return out + raw.substr(0, raw_size);
}

}  // namespace

std::string deflate_piece(const std::string& bytes, bool last) {
  z_stream stream{};
  // Negative window bits give raw Deflate, without zlib's header and checksum, which is what a ZIP
  // member holds.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // The spare 64 bytes leave room for the empty block that a sync flush appends.
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(stream.total_out);
  // Freed before the status check, so that the throw below does not leak the stream's state.
  deflateEnd(&stream);
  // There is a single deflate call, so anything but the full result counts as failure: Z_FINISH
  // must reach the stream's end.
  if (status != (last ? Z_STREAM_END : Z_OK)) throw std::runtime_error("deflate failed");
  return out;
}

std::string zip_compressed_bytes(const ZipFixtureEntry& entry) {
  // Given bytes win over the method, even one the builder could compress itself.
  if (entry.stored) return *entry.stored;
  if (entry.method == 0) return entry.data;
  if (entry.method == 8) return deflate_piece(entry.data, true);
  if (entry.method == 12) return bzip2_bytes(entry.data);
  if (entry.method == 14) return lzma_bytes(entry);
  throw std::runtime_error("zip_builder: give the compressed bytes for method " + std::to_string(entry.method));
}

namespace {

// The fields that the local header and the central-directory entry share;
// `entry`'s declared sizes, where it has them, stand for the true ones.
void put_common_fields(std::string& out, const ZipFixtureEntry& entry, const ZipMemberFigures& figures,
                       std::size_t extra_length) {
  put16(out, 20);  // version needed to extract
  put16(out, entry.flags);
  put16(out, entry.method);
  put16(out, 0);       // time 00:00:00
  // Year since 1980 in bits 9 and up, month in bits 5 to 8, day below: 0x21 is year 0, month 1,
  // day 1.
  put16(out, 0x21);    // date 1980-01-01
  put32(out, figures.crc);
  // The ZIP64 mark is the largest value put32_checked lets through; a declared size above it
  // throws unless zip64_record is set.
  put32_checked(out, entry.zip64_record ? 0xFFFFFFFF : entry.declared_compressed_size.value_or(figures.compressed_size));
  put32_checked(out, entry.zip64_record ? 0xFFFFFFFF : entry.declared_size.value_or(figures.size));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, static_cast<std::uint32_t>(extra_length));
}

// Returns the real sizes; declared ones are applied where the fields are written. With `stored`
// given, the default CRC and the uncompressed size still come from `data`, so the caller must keep
// the two in step.
ZipMemberFigures figures_of(const ZipFixtureEntry& entry, const std::string& compressed) {
  const std::uint32_t crc = entry.crc ? *entry.crc
                                      : static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                                                         static_cast<uInt>(entry.data.size())));
  return {crc, compressed.size(), entry.data.size()};
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

// Appends the ZIP64 end record, which starts at `record_offset` in the file,
// and its locator.
void put_zip64_end(std::string& archive, std::uint64_t record_offset, std::uint64_t entries,
                   std::uint64_t directory_size, std::uint64_t directory_offset) {
  put32(archive, 0x06064b50);
  // The 56-byte record less its signature (4) and this field (8).
  put64(archive, 44);  // size of the rest of the record
  put16(archive, 45);  // version made by
  put16(archive, 45);  // version needed
  put32(archive, 0);   // this disk
  put32(archive, 0);   // disk of the directory
  // Entries on this disk, then in all; the same number, as there is one disk.
  put64(archive, entries);
  put64(archive, entries);
  put64(archive, directory_size);
  put64(archive, directory_offset);
  put32(archive, 0x07064b50);
  put32(archive, 0);  // disk of the ZIP64 end record
  put64(archive, record_offset);
  put32(archive, 1);  // total disks
}

// The ZIP64 extended-information field of a directory record that keeps
// every figure there.
std::string zip64_field(const ZipFixtureEntry& entry, const ZipMemberFigures& figures, std::uint64_t offset) {
  std::string field;
  put16(field, 0x0001);
  // Three 8-byte numbers. The order is fixed: uncompressed size, compressed size, offset.
  put16(field, 24);
  put64(field, entry.declared_size.value_or(figures.size));
  put64(field, entry.declared_compressed_size.value_or(figures.compressed_size));
  put64(field, offset);
  return field;
}

}  // namespace

// Keeps a reference, so `out` must outlive the builder. Offsets count from 0 at the first byte
// written here, whatever the stream already held.
ZipStreamBuilder::ZipStreamBuilder(std::ostream& out) : out_(out) {}

std::string zip_local_header(const ZipFixtureEntry& entry, const ZipMemberFigures& figures) {
  std::string header;
  put32(header, 0x04034b50);
  // A copy with the local name in place, because put_common_fields takes the name length from
  // entry.name and it must match the name appended below.
  ZipFixtureEntry local = entry;
  local.name = entry.local_name.value_or(entry.name);
  put_common_fields(header, local, figures, entry.local_extra.size());
  return header + local.name + entry.local_extra;
}

std::string zip_directory_entry(const ZipFixtureEntry& entry, const ZipMemberFigures& figures, std::uint64_t offset) {
  const std::uint64_t header_offset = entry.local_header_offset.value_or(offset);
  // Built before the record, since the common fields state its length.
  const std::string extra = (entry.zip64_record ? zip64_field(entry, figures, header_offset) : "") + entry.central_extra;
  std::string record;
  put32(record, 0x02014b50);
  put16(record, 20);  // version made by: MS-DOS
  put_common_fields(record, entry, figures, extra.size());
  put16(record, 0);  // comment length
  put16(record, 0);  // disk number
  put16(record, 0);  // internal attributes
  put32(record, entry.external_attributes);
  // lend_offsets overwrites this field by its position, so adding or resizing a field before it
  // means changing OFFSET_FIELD.
  put32_checked(record, entry.zip64_record ? 0xFFFFFFFF : header_offset);
  return record + entry.name + extra;
}

std::string zip_end_record(std::uint64_t count, std::uint64_t directory_size, std::uint64_t directory_offset,
                           const std::string& comment) {
  std::string record;
  put32(record, 0x06054b50);
  put16(record, 0);
  put16(record, 0);
  // Keeps the low 16 bits: a count of 65537 is written as 1.
  put16(record, static_cast<std::uint32_t>(count & 0xFFFF));
  put16(record, static_cast<std::uint32_t>(count & 0xFFFF));
  put32_checked(record, directory_size);
  put32_checked(record, directory_offset);
  put16(record, static_cast<std::uint32_t>(comment.size()));
  return record + comment;
}

void ZipStreamBuilder::add(const ZipFixtureEntry& entry) {
  const std::string compressed = zip_compressed_bytes(entry);
  const ZipMemberFigures figures = figures_of(entry, compressed);
  // Nothing reaches the stream, so offset_ stays put and the record by default points at whatever
  // header comes next.
  if (entry.directory_only) {
    directory_ += zip_directory_entry(entry, figures, offset_);
    ++entries_;
    return;
  }
  const std::string header = zip_local_header(entry, figures);
  out_ << header << compressed;
  // Must come before the append below: the directory's present size is where this entry's record
  // will start. The record gets its own offset for now, and lend_offsets replaces it.
  if (entry.directory_offset_of) borrowed_offsets_.emplace_back(directory_.size(), *entry.directory_offset_of);
  directory_ += zip_directory_entry(entry, figures, offset_);
  local_header_offsets_.push_back(offset_);
  offset_ += header.size() + compressed.size();
  ++entries_;
}

// Gives each record that borrows another entry's offset that offset, now
// that every entry's is known.
void ZipStreamBuilder::lend_offsets() {
  // Signature 4, version made by 2, common fields 26, comment length, disk and internal attributes
  // 6, external attributes 4: 42 bytes.
  constexpr std::size_t OFFSET_FIELD = 42;  // in a directory record
  for (const auto& [record, lender] : borrowed_offsets_) {
    if (lender >= local_header_offsets_.size()) {
      throw std::runtime_error("zip_builder: directory_offset_of names no entry");
    }
    std::string offset;
    put32_checked(offset, local_header_offsets_[lender]);
    // Four bytes replace four, so the record positions still to be visited stay right.
    directory_.replace(record + OFFSET_FIELD, 4, offset);
  }
}

// Call once, after the last add: the directory is written out here but not cleared.
void ZipStreamBuilder::finish(const ZipLayout& layout) {
  lend_offsets();
  out_ << directory_;
  std::string tail;
  const std::uint64_t count = layout.entry_count.value_or(entries_);
  if (layout.zip64_end) {
    // The ZIP64 record follows the directory directly, so it starts at offset_ plus the
    // directory's size.
    put_zip64_end(tail, offset_ + directory_.size(), count, directory_.size(), offset_);
    tail += zip_end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, layout.comment);
  } else {
    tail += zip_end_record(count, directory_.size(), offset_, layout.comment);
  }
  out_ << tail;
}

std::string build_zip(const std::vector<ZipFixtureEntry>& entries, const ZipLayout& layout) {
  std::ostringstream archive;
  ZipStreamBuilder builder(archive);
  for (const ZipFixtureEntry& entry : entries) builder.add(entry);
  builder.finish(layout);
  return std::move(archive).str();
}

std::string build_zip(std::initializer_list<std::pair<std::string, std::string>> files) {
  std::vector<ZipFixtureEntry> entries;
  for (const auto& [name, data] : files) {
    ZipFixtureEntry entry;
    entry.name = name;
    entry.data = data;
    entries.push_back(entry);
  }
  return build_zip(entries);
}

void write_zip_with_far_member(const std::filesystem::path& path, std::uint64_t offset, const std::string& name,
                               const std::string& data) {
  ZipFixtureEntry entry;
  entry.name = name;
  entry.data = data;
  // The member is stored, so its data also serves as the compressed bytes.
  const ZipMemberFigures figures = figures_of(entry, data);
  std::string tail = zip_local_header(entry, figures) + data;
  // `tail` is everything after the hole, so a file position is `offset` plus a position in `tail`.
  // With a 1-byte name and 10 bytes of data, the directory starts at offset + 31 + 10.
  const std::uint64_t directory_offset = offset + tail.size();
  std::string directory;
  put32(directory, 0x02014b50);
  put16(directory, 45);  // version made by
  // 12 is the field's id (2), length (2) and offset (8). The sizes stay in their classic fields,
  // so the ZIP64 field must not repeat them.
  put_common_fields(directory, entry, figures, 12);  // the ZIP64 field below
  put16(directory, 0);   // comment length
  put16(directory, 0);   // disk number
  put16(directory, 0);   // internal attributes
  put32(directory, 0);   // external attributes
  put32(directory, 0xFFFFFFFF);  // the offset is in the ZIP64 field
  directory += name;
  put16(directory, 0x0001);
  put16(directory, 8);
  put64(directory, offset);
  tail += directory;
  put_zip64_end(tail, offset + tail.size(), 1, directory.size(), directory_offset);
  tail += zip_end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, "");
  std::ofstream out(path, std::ios::binary);
  // Seeking past the end of the new file and writing there leaves the hole, which reads as zeros.
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (!out) throw std::runtime_error("cannot write " + path_text(path));
}

namespace {

// A non-final Deflate block that holds `bytes` as they are.
std::string stored_deflate_block(const std::string& bytes) {
  // The block's length field has 16 bits.
  if (bytes.size() > 0xFFFF) throw std::runtime_error("zip_builder: too much for one stored Deflate block");
  std::string block(1, '\0');  // not final, stored, then the bits up to the byte's end
  put16(block, static_cast<std::uint32_t>(bytes.size()));
  // The length's complement, which Deflate requires: 31 is 0x001F, so 0xFFE0 follows.
  put16(block, static_cast<std::uint32_t>(~bytes.size() & 0xFFFF));
  return block + bytes;
}

}  // namespace

std::string build_quoted_overlap_zip(const std::vector<std::string>& names, const std::string& kernel) {
  if (names.empty()) throw std::runtime_error("zip_builder: a quoted archive needs a member");
  const std::size_t count = names.size();
  std::vector<ZipFixtureEntry> entries(count);
  std::vector<ZipMemberFigures> figures(count);
  std::vector<std::string> headers(count);
  // From the last member back: each one's data and content hold the next one's.
  std::string data = deflate_piece(kernel, true);
  // crc32_z takes a size_t length, where crc32 takes a 32-bit one.
  std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(kernel.data()), kernel.size()));
  std::uint64_t size = kernel.size();
  // Backwards, because a header states the CRC and sizes of its data, which contains the headers
  // after it. For names "a" and "b" and a 100-byte kernel, "b" unpacks to 100 bytes; "a" holds b's
  // 31-byte header too and unpacks to 131.
  for (std::size_t k = count; k-- > 0;) {
    if (k + 1 < count) {
      const std::string& next = headers[k + 1];
      data = stored_deflate_block(next) + data;
      // Joins the next header's CRC with that of the content after it, without building that
      // content. `size` must still be the length of that second part, so it grows only afterwards.
      crc = static_cast<std::uint32_t>(
          crc32_combine(crc32_z(0, reinterpret_cast<const Bytef*>(next.data()), next.size()), crc, static_cast<z_off_t>(size)));
      size += next.size();
    }
    entries[k].name = names[k];
    entries[k].method = 8;
    figures[k] = {crc, data.size(), size};
    headers[k] = zip_local_header(entries[k], figures[k]);
  }
  // The first header and its data are the whole member area, as the other members lie inside that
  // data.
  std::string archive = headers[0] + data;
  std::string directory;
  // The next header lies past this one and the 5 bytes that open the stored block: with 31-byte
  // headers, at 0, 36, 72.
  for (std::uint64_t k = 0, offset = 0; k < count; offset += headers[k].size() + 5, ++k) {
    directory += zip_directory_entry(entries[k], figures[k], offset);
  }
  return archive + directory + zip_end_record(count, directory.size(), archive.size(), "");
}
