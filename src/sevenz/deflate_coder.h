// The Deflate coder, decoded by zlib's raw inflate as ZIP members' Deflate
// data is.
#pragma once

#include <cstdint>

#include "sevenz/byte_stream.h"

// The `out_size` bytes that the raw Deflate stream from `input` decodes to.
ByteStream deflate_stream(ByteStream input, std::uint64_t out_size);
