// The blocks of an LZMA2 stream, found from its chunk headers alone,
// without decoding: a block starts at a chunk that resets the dictionary
// and sets the coder's properties before any LZMA chunk of it needs them,
// so it decodes on its own, with nothing of the bytes before it. 7-Zip
// writes such a block for each piece of data it compresses on a thread of
// its own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/byte_source.h"

struct Lzma2Block {
  ByteRange packed;  // within the stream's packed bytes
  std::uint64_t unpacked_offset = 0;
  std::uint64_t unpacked_size = 0;
};

// The blocks of the LZMA2 stream that lies at `packed` in `archive` and
// unpacks to `unpacked_size` bytes; nothing when its chunk headers do not
// make a stream of that size (the decoder then meets what is wrong as it
// decodes the stream whole) or the archive's bytes cannot be read.
std::optional<std::vector<Lzma2Block>> lzma2_blocks(const ByteSource& archive, ByteRange packed,
                                                    std::uint64_t unpacked_size);
