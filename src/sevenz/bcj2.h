// BCJ2, 7-Zip's four-stream coder for x86 code, which liblzma lacks: the
// main stream holds the code with the targets of its CALL (E8) and JMP
// (E9, 0F 8x) instructions taken out; a range-coded stream of bits says
// which of those had a target converted, and two more streams hold the
// converted targets of the calls and of the jumps, as absolute big-endian
// addresses. Decoding puts each target back as the relative address the
// instruction had.
#pragma once

#include <cstdint>

#include "sevenz/byte_stream.h"

// The `out_size` bytes that BCJ2's four streams decode to.
ByteStream bcj2_stream(ByteStream main, ByteStream call, ByteStream jump, ByteStream range_coded,
                       std::uint64_t out_size);
