// A part of a 7z archive decoded one window at a time, the windows being
// the 64 KiB stretches of its folder's unpacked stream (a part starting
// inside one decodes the rest of it first). Damaged data loses the window
// it is noticed in (its decoder's: a filter behind the decoder may still be
// finishing the window before), and its failure is placed at that window's
// start; data that ends early keeps every byte before, and its failure is
// placed where it ends. So wherever decoding starts, and however the folder
// splits into parts, damage fails the same place as decoding each folder
// front to back (libarchive decoded so too, when it read every 7z archive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sevenz/archive.h"
#include "sevenz/byte_stream.h"

// The unpacked stream of `part`, from its first byte: its LZMA2 block, its
// folder's coders, or libarchive for a folder only libarchive decodes. It
// reads `archive`, which must outlive it.
ByteStream part_stream(const SevenZipArchive& archive, const SevenZipPart& part, const StopCheck& stop);

// Where decoding failed, in the folder's stream, and why: the first byte it
// could not deliver is the earlier of this place and the end of the bytes
// delivered.
struct DecodingFailure {
  std::uint64_t offset = 0;
  std::string cause;
};

struct DecodedWindow {
  std::uint64_t offset = 0;                // of bytes[0] in the folder's stream
  std::string_view bytes;                  // valid until the next window is decoded
  std::optional<DecodingFailure> failure;  // decoding ends here, after `bytes`
};

class WindowedDecoding {
 public:
  // Decodes `part` of `archive` (both must outlive it), calling `stop`
  // before every window; what it throws passes on.
  WindowedDecoding(const SevenZipArchive& archive, const SevenZipPart& part, StopCheck stop);

  // The next window; after a failure, or once the part is done, none.
  DecodedWindow next();
  // True once every byte of the part has been decoded, or decoding failed.
  bool done() const { return ended_ || offset_ == end_; }

 private:
  const SevenZipArchive& archive_;
  const SevenZipPart& part_;
  StopCheck stop_;
  ByteStream stream_;  // made at the first window, so that its failure is the first window's
  std::string window_;
  std::uint64_t offset_;  // of the next byte to decode
  std::uint64_t end_;
  bool ended_ = false;
};
