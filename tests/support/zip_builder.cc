#include "support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace {

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::string deflate_raw(const std::string& data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string compressed_bytes(const ZipEntrySpec& entry) {
  if (entry.stored) return *entry.stored;
  if (entry.method == 0) return entry.data;
  if (entry.method == 8) return deflate_raw(entry.data);
  throw std::runtime_error("zip_builder: give the compressed bytes for method " + std::to_string(entry.method));
}

// The fields that the local header and the central-directory entry share.
void put_common_fields(std::string& out, const ZipEntrySpec& entry, std::uint32_t crc, std::size_t compressed_size) {
  put16(out, 20);  // version needed to extract
  put16(out, entry.flags);
  put16(out, entry.method);
  put16(out, 0);       // time 00:00:00
  put16(out, 0x21);    // date 1980-01-01
  put32(out, crc);
  put32(out, static_cast<std::uint32_t>(compressed_size));
  put32(out, static_cast<std::uint32_t>(entry.data.size()));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, 0);  // extra field length
}

}  // namespace

std::string build_zip(const std::vector<ZipEntrySpec>& entries) {
  std::string archive, directory;
  for (const ZipEntrySpec& entry : entries) {
    const std::string compressed = compressed_bytes(entry);
    const std::uint32_t crc = entry.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
    const auto offset = static_cast<std::uint32_t>(archive.size());

    put32(archive, 0x04034b50);
    put_common_fields(archive, entry, crc, compressed.size());
    archive += entry.name;
    archive += compressed;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // version made by: MS-DOS
    put_common_fields(directory, entry, crc, compressed.size());
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk number
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

std::string build_zip(std::initializer_list<std::pair<std::string, std::string>> files) {
  std::vector<ZipEntrySpec> entries;
  for (const auto& [name, data] : files) {
    ZipEntrySpec entry;
    entry.name = name;
    entry.data = data;
    entries.push_back(entry);
  }
  return build_zip(entries);
}
