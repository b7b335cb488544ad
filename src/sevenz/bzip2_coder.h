// The BZip2 coder, decoded by libbz2 as ZIP members' bzip2 data is.
#pragma once

#include <cstdint>

#include "sevenz/byte_stream.h"

// The `out_size` bytes that the bzip2 stream from `input` decodes to.
ByteStream bzip2_stream(ByteStream input, std::uint64_t out_size);
