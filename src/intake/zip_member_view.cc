/*
 * Builds a smaller archive image without copying the member data: reads below the directory's
 * offset go to the real container, later ones to a short tail held in memory. Since the leading
 * bytes keep their positions, the offsets in the copied record stay valid.
 */
#include "intake/zip_member_view.h"

#include <algorithm>
#include <string>

#include "common/zip_end_records.h"

namespace {

// In a 32-bit offset field this value means that the real offset is in the ZIP64 record, so an
// offset equal to it needs ZIP64 too.
constexpr std::uint64_t ZIP64_OFFSET_MARK = 0xFFFFFFFF;

// The one-entry directory and the end records that follow the real bytes.
std::string directory_of_one(const ByteSource& archive, const ZipDirectory& directory, std::size_t index) {
  const ZipDirectoryEntry& entry = directory.entries[index];
  std::string tail = archive.read_at(entry.record_offset, entry.record_size);
  tail += zip_end_records(1, tail.size(), directory.offset, directory.offset >= ZIP64_OFFSET_MARK);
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
    // A read may straddle the boundary: with prefix 1000, 30 bytes at 990 take 10 from the archive
    // and 20 from the tail's start.
    const std::uint64_t tail_start = std::max(offset, prefix) - prefix;
    bytes.append(tail, static_cast<std::size_t>(tail_start), length - bytes.size());
    return bytes;
  };
  return ByteSource{size, read_at};
}
