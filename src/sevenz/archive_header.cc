/*
 * Finds, checks and reads an archive's header, decoding it first where it is packed. The 32 bytes
 * at the front say where the header lies; its bytes are then read, held against their CRC and
 * either parsed at once or, when they describe a packed header, decoded through the folder's
 * coders and parsed after that. The order matters: each size is bounded before it is subtracted
 * from, cast or used to allocate. Failures raised here are SevenZipErrors that carry a cause but
 * not the archive's name.
 */
#include "sevenz/archive_header.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "common/failure_report.h"
#include "common/interrupt.h"
#include "sevenz/failure.h"
#include "sevenz/folder_stream.h"
#include "sevenz/header_cursor.h"
#include "sevenz/methods.h"

namespace {

constexpr std::uint64_t START_HEADER_SIZE = 32;
constexpr std::string_view SIGNATURE("7z\xBC\xAF\x27\x1C", 6);

[[noreturn]] void fail(const char* cause) { throw SevenZipError(cause); }

// The cast to uInt loses nothing, as callers pass at most MOST_HEADER_SIZE bytes (64 MiB).
std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Turns whatever the source throws into a SevenZipError of the default kind, keeping its
// description as the cause.
std::string read_bytes(const ByteSource& archive, std::uint64_t offset, std::uint64_t length) {
  try {
    return archive.read_exactly(offset, static_cast<std::size_t>(length));
  } catch (const std::exception& e) {
    throw SevenZipError(describe_failure(e));
  }
}

struct HeaderPlace {
  std::uint64_t offset = 0;  // from the end of the start header
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

HeaderPlace read_start_header(const ByteSource& archive) {
  // Asking for no more than the file holds lets a short file reach the signature test: ten bytes
  // that begin with the signature count as truncated, ten others as no archive.
  const std::string start = read_bytes(archive, 0, std::min(archive.size, START_HEADER_SIZE));
  if (!start.starts_with(SIGNATURE)) fail(seven_zip_cause::NOT_AN_ARCHIVE);
  if (start.size() < START_HEADER_SIZE) fail(seven_zip_cause::TRUNCATED);
  // Version 0.x is all there is; 7-Zip refuses another major version too.
  if (start[6] != 0) fail(seven_zip_cause::NOT_AN_ARCHIVE);
  // The CRC at bytes 8 to 11 covers the 20 bytes after it: offset (8), size (8) and the header's
  // own CRC (4).
  HeaderCursor cursor(std::string_view(start).substr(8));
  const std::uint32_t crc = cursor.u32();
  if (crc != crc_of(std::string_view(start).substr(12))) fail(seven_zip_cause::DAMAGED);
  HeaderPlace place;
  place.offset = cursor.u64();
  place.size = cursor.u64();
  place.crc = cursor.u32();
  return place;
}

// The header's bytes, within the file and under their CRC.
std::string read_header_bytes(const ByteSource& archive, const HeaderPlace& place) {
  // Cannot wrap, since read_start_header has refused files shorter than the start header.
  const std::uint64_t room = archive.size - START_HEADER_SIZE;
  if (place.offset > room) fail(seven_zip_cause::TRUNCATED);
  if (place.offset == room) fail(seven_zip_cause::TRUNCATED_BODY);
  // Subtracting avoids the overflow that offset plus size could have. In a file of 1000 bytes the
  // room is 968; an offset of 900 leaves 68, so a size of 69 is refused.
  if (place.size > room - place.offset) fail(seven_zip_cause::MALFORMED);
  if (place.size > MOST_HEADER_SIZE) fail(seven_zip_cause::DAMAGED);
  std::string bytes = read_bytes(archive, START_HEADER_SIZE + place.offset, place.size);
  if (crc_of(bytes) != place.crc) fail(seven_zip_cause::DAMAGED);
  return bytes;
}

bool is_encrypted(const SevenZipFolder& folder) {
  return std::any_of(folder.coders.begin(), folder.coders.end(),
                     [](const SevenZipCoder& coder) { return coder.method == METHOD_AES; });
}

// The packed header's one folder, decoded and checked against its CRC.
std::string decode_header(const ByteSource& archive, const SevenZipStreams& streams, std::uint64_t data_end) {
  const SevenZipFolder& folder = streams.folders[0];
  if (is_encrypted(folder)) fail(seven_zip_cause::ENCRYPTED_HEADER);
  // The declared size is bounded here because the buffer below is allocated from it.
  if (!decodes_folder(folder) || folder.unpack_size() > MOST_HEADER_SIZE) fail(seven_zip_cause::DAMAGED);
  const std::vector<ByteRange> all = packed_stream_ranges(streams, data_end);
  const std::vector<ByteRange> packed(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(folder.packed.size()));
  const ByteStream stream = folder_stream(archive, folder, packed, [] { throw_if_interrupted(); });
  std::string bytes(static_cast<std::size_t>(folder.unpack_size()), '\0');
  // The stream may deliver fewer bytes than asked for, so it is pulled until the buffer is full;
  // without the test for 0, a stream that ended early would keep this loop running forever.
  for (std::size_t filled = 0; filled < bytes.size();) {
    const std::size_t got = stream(bytes.data() + filled, bytes.size() - filled);
    if (got == 0) fail(seven_zip_cause::DAMAGED);
    filled += got;
  }
  if (folder.crc && *folder.crc != crc_of(bytes)) fail(seven_zip_cause::DAMAGED);
  return bytes;
}

}  // namespace

std::vector<ByteRange> packed_stream_ranges(const SevenZipStreams& streams, std::uint64_t data_end) {
  std::vector<ByteRange> ranges;
  std::uint64_t offset = START_HEADER_SIZE + streams.pack_position;
  for (const std::uint64_t size : streams.pack_sizes) {
    // The first comparison keeps the subtraction from wrapping. With data_end 132, pack_position 0
    // and sizes 60 and 50, the first stream lies at 32 to 92, which leaves 40, so the second is
    // refused.
    if (offset > data_end || size > data_end - offset) fail(seven_zip_cause::DAMAGED);
    ranges.push_back({offset, size});
    offset += size;
  }
  return ranges;
}

ArchiveHeader read_archive_header(const ByteSource& archive) {
  const HeaderPlace place = read_start_header(archive);
  ArchiveHeader result;
  if (place.size == 0) {
    // An empty archive: nothing but the start header, which says so.
    if (place.offset != 0 || place.crc != 0) fail(seven_zip_cause::DAMAGED);
    return result;
  }
  // The header's start also bounds the packed streams, those of a packed header included.
  result.data_end = START_HEADER_SIZE + place.offset;
  std::string bytes = read_header_bytes(archive, place);
  if (is_encoded_header(bytes)) {
    const SevenZipStreams streams = parse_encoded_header(bytes);
    if (streams.folders.empty()) return result;  // a packed header of nothing
    if (streams.folders.size() > 1) fail(seven_zip_cause::DAMAGED);
    bytes = decode_header(archive, streams, result.data_end);
  }
  result.header = parse_header(bytes);
  return result;
}
