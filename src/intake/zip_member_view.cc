#include "intake/zip_member_view.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint64_t ZIP64_OFFSET_MARK = 0xFFFFFFFF;

void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_zip64_end(std::string& out, std::uint64_t directory_offset, std::uint64_t directory_size) {
  const std::uint64_t record_offset = directory_offset + directory_size;
  put_le(out, 0x06064b50, 4);
  put_le(out, 44, 8);  // size of the rest of the record
  put_le(out, 45, 2);  // version made by
  put_le(out, 45, 2);  // version needed
  put_le(out, 0, 4);   // this disk
  put_le(out, 0, 4);   // disk of the directory
  put_le(out, 1, 8);   // entries on this disk
  put_le(out, 1, 8);   // entries
  put_le(out, directory_size, 8);
  put_le(out, directory_offset, 8);
  put_le(out, 0x07064b50, 4);
  put_le(out, 0, 4);  // disk of the ZIP64 end record
  put_le(out, record_offset, 8);
  put_le(out, 1, 4);  // disks
}

// The one-entry directory and the end records that follow the real bytes.
std::string directory_of_one(const ByteSource& archive, const ZipDirectory& directory, std::size_t index) {
  const ZipDirectoryEntry& entry = directory.entries[index];
  const std::string record = archive.read_at(entry.record_offset, entry.record_size);
  std::string tail = record;
  const bool zip64 = directory.offset >= ZIP64_OFFSET_MARK;
  if (zip64) put_zip64_end(tail, directory.offset, record.size());
  put_le(tail, 0x06054b50, 4);
  put_le(tail, 0, 2);  // this disk
  put_le(tail, 0, 2);  // disk of the directory
  put_le(tail, 1, 2);  // entries on this disk
  put_le(tail, 1, 2);  // entries
  put_le(tail, record.size(), 4);
  put_le(tail, zip64 ? ZIP64_OFFSET_MARK : directory.offset, 4);
  put_le(tail, 0, 2);  // comment length
  return tail;
}

}  // namespace

ByteSource zip_member_view(const ByteSource& archive, const ZipDirectory& directory, std::size_t index) {
  const std::uint64_t prefix = directory.offset;
  std::string tail = directory_of_one(archive, directory, index);
  const std::uint64_t size = prefix + tail.size();
  auto read_at = [archive, prefix, tail = std::move(tail)](std::uint64_t offset, std::size_t length) {
    std::string bytes;
    if (offset < prefix) {
      bytes = archive.read_at(offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, prefix - offset)));
    }
    const std::uint64_t tail_start = std::max(offset, prefix) - prefix;
    bytes.append(tail, static_cast<std::size_t>(tail_start), length - bytes.size());
    return bytes;
  };
  return ByteSource{size, read_at};
}
