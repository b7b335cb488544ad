#include "common/zip_end_records.h"

#include <algorithm>

#include "common/little_endian.h"

namespace {

constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint16_t ZIP64_VERSION = 45;

void append_zip64_end(std::string& out, std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  append_le(out, ZIP64_END_SIGNATURE, 4);
  append_le(out, 44, 8);  // the size of the rest of the record
  append_le(out, ZIP64_VERSION, 2), append_le(out, ZIP64_VERSION, 2);  // made by, needed
  append_le(out, 0, 4), append_le(out, 0, 4);                          // this disk, the directory's disk
  append_le(out, count, 8), append_le(out, count, 8);                  // on this disk, in all
  append_le(out, size, 8), append_le(out, offset, 8);
  append_le(out, ZIP64_LOCATOR_SIGNATURE, 4);
  append_le(out, 0, 4);                // the disk of the ZIP64 end record
  append_le(out, offset + size, 8);    // where it starts
  append_le(out, 1, 4);                // disks
}

}  // namespace

std::string zip_end_records(std::uint64_t count, std::uint64_t size, std::uint64_t offset, bool zip64) {
  std::string out;
  if (zip64) append_zip64_end(out, count, size, offset);
  append_le(out, END_SIGNATURE, 4);
  append_le(out, 0, 2), append_le(out, 0, 2);  // this disk, the directory's disk
  const std::uint64_t classic_count = std::min<std::uint64_t>(count, 0xFFFF);
  append_le(out, classic_count, 2), append_le(out, classic_count, 2);
  append_le(out, std::min<std::uint64_t>(size, 0xFFFFFFFF), 4);
  append_le(out, std::min<std::uint64_t>(offset, 0xFFFFFFFF), 4);
  append_le(out, 0, 2);  // no comment
  return out;
}
