#include "intake/member_read_cost.h"

#include <algorithm>

#include "zip/format.h"
#include "zip/lzma_decoder.h"

namespace {

// libbz2's decoder in its normal mode (the one zip_bzip2_decoder.cc asks
// for) holds a table of 4 bytes for each byte of its block, whose data is at
// most 900 kB, and about 64 kB of state: 3.7 MB at most, within 4 MiB.
constexpr std::uint64_t BZIP2_DECODING_MEMORY = 4ull << 20;
constexpr std::uint64_t SEVEN_ZIP_DICTIONARY_MOST = 64ull << 20;

std::uint64_t zip_decoding_memory(const ZipMemberInfo& info) {
  if (info.method == zip_format::METHOD_BZIP2) return BZIP2_DECODING_MEMORY;
  if (info.method == zip_format::METHOD_LZMA)
    return std::min<std::uint64_t>(info.uncompressed_size, TRIAL_DICTIONARY_SIZE);
  return 0;
}

}  // namespace

MemberReadCost member_read_cost(const Archive& archive_obj, ArchiveType archive_type, std::string_view filename) {
  if (archive_type == ArchiveType::seven_zip)
    return {std::get<SevenZipReader>(archive_obj.reader).declared_size(filename), 0};
  const ZipMemberInfo info = std::get<ZipReader>(archive_obj.reader).member_info(filename);
  return {info.uncompressed_size, zip_decoding_memory(info)};
}

std::uint64_t archive_decoding_memory(const Archive& archive_obj, ArchiveType archive_type) {
  if (archive_type != ArchiveType::seven_zip) return 0;
  std::uint64_t data = 0;
  for (const SevenZipEntry& entry : std::get<SevenZipReader>(archive_obj.reader).entries()) {
    if (entry.size >= SEVEN_ZIP_DICTIONARY_MOST - data) return SEVEN_ZIP_DICTIONARY_MOST;
    data += entry.size;
  }
  return data;
}
