#include "sevenz/windowed_decoding.h"

#include <algorithm>

#include "sevenz/failure.h"
#include "sevenz/folder_stream.h"
#include "sevenz/libarchive_folders.h"
#include "sevenz/lzma_coder.h"

ByteStream part_stream(const SevenZipArchive& archive, const SevenZipPart& part, const StopCheck& stop) {
  const SevenZipFolderLayout& folder = archive.folders[part.folder];
  if (!folder.own_decoder) return libarchive_folder_stream(archive, part.folder, stop);
  if (part.lzma2_block) {
    // Past the block's end the decoder reads on only where damage makes it
    // ask for more, meeting what decoding the stream whole meets there.
    const ByteRange& stream = folder.packed[0];
    const ByteRange rest{part.packed.offset, stream.offset + stream.size - part.packed.offset};
    return lzma2_stream(packed_stream(archive.source, rest, stop), folder.coders.coders[0].properties, part.size,
                        part.offset);
  }
  return folder_stream(archive.source, folder.coders, folder.packed, stop);
}

WindowedDecoding::WindowedDecoding(const SevenZipArchive& archive, const SevenZipPart& part, StopCheck stop)
    : archive_(archive),
      part_(part),
      stop_(std::move(stop)),
      window_(DECODING_WINDOW, '\0'),
      offset_(part.offset),
      end_(part.offset + part.size) {}

DecodedWindow WindowedDecoding::next() {
  if (done()) return {offset_, {}, std::nullopt};
  stop_();
  const std::uint64_t start = offset_;
  const auto length = static_cast<std::size_t>(std::min(end_, window_start(start) + DECODING_WINDOW) - start);
  std::size_t filled = 0;
  try {
    if (!stream_) stream_ = part_stream(archive_, part_, stop_);
    while (filled < length) {
      const std::size_t got = stream_(window_.data() + filled, length - filled);
      if (got == 0) throw SevenZipError(seven_zip_cause::DAMAGED);
      filled += got;
    }
  } catch (const SevenZipError& e) {
    ended_ = true;
    // Damaged data loses the window it was noticed in; what came before,
    // and all before data that just ends, comes out whole.
    const bool damaged = e.kind == SevenZipError::Kind::damaged_data;
    const std::uint64_t noticed = damaged ? window_start(e.offset.value_or(start)) : start + filled;
    const std::size_t kept = noticed > start ? filled : 0;
    offset_ = start + kept;
    return {start, std::string_view(window_.data(), kept), DecodingFailure{noticed, e.what()}};
  }
  offset_ = start + length;
  return {start, std::string_view(window_.data(), length), std::nullopt};
}
