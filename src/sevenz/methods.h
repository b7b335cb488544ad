// The coders the reader decodes itself, by 7-Zip's method id, in one table:
// Copy, LZMA, LZMA2, the branch filters (x86 BCJ, BCJ2, PowerPC, IA64, ARM,
// ARM Thumb, ARM64, RISC-V, SPARC), Delta, BZip2 and Deflate, each with what
// decodes it and the memory it holds; AES, whose data stays unread without
// a password. A folder with any other coder (PPMd, Deflate64, ...) is left
// to libarchive.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sevenz/byte_stream.h"

struct SevenZipMethod {
  std::uint64_t id;
  std::uint32_t in_streams;  // packed-side streams: 4 for BCJ2, 1 for the rest
  // The `out_size` bytes the coder decodes from `inputs` with `properties`.
  ByteStream (*decode)(const SevenZipMethod& method, std::vector<ByteStream>& inputs, std::string_view properties,
                       std::uint64_t out_size);
  // The memory its decoder holds at its peak for `out_size` bytes.
  std::uint64_t (*memory)(std::string_view properties, std::uint64_t out_size);
  std::uint64_t lzma_filter = 0;  // for liblzma's filters, its id
};

inline constexpr std::uint64_t METHOD_COPY = 0x00;
inline constexpr std::uint64_t METHOD_LZMA2 = 0x21;
inline constexpr std::uint64_t METHOD_AES = 0x06F10701;

// The method `id`; nullptr for one the reader leaves to libarchive.
const SevenZipMethod* find_method(std::uint64_t id);
