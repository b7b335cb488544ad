// The coders liblzma decodes: LZMA, LZMA2, and the branch and delta filters
// it has (x86 BCJ, PowerPC, IA64, ARM, ARM Thumb, ARM64, SPARC, Delta), each
// with liblzma's raw decoder. liblzma applies a filter only in front of an
// LZMA decoder, so a filter's input, whatever coder made it, reaches it
// framed as LZMA2's stored chunks, which that decoder passes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sevenz/byte_stream.h"

// liblzma's smallest dictionary.
inline constexpr std::uint64_t LZMA_SMALLEST_DICTIONARY = 4096;

// The dictionary that LZMA2's one property byte declares; nothing for a
// byte that declares none.
std::optional<std::uint64_t> lzma2_dictionary_size(std::string_view properties);
// The dictionary that LZMA's five property bytes declare; nothing for
// properties of another length.
std::optional<std::uint64_t> lzma_dictionary_size(std::string_view properties);

// The dictionary a decoder of `out_size` bytes needs for a declared
// `dictionary`: no more than it could look back on.
std::uint64_t needed_dictionary(std::uint64_t dictionary, std::uint64_t out_size);

// The `out_size` bytes that LZMA2 data from `input` decodes to, the first
// of them at `first_offset` of the folder's stream (a block's place).
ByteStream lzma2_stream(ByteStream input, std::string_view properties, std::uint64_t out_size,
                        std::uint64_t first_offset);
// The `out_size` bytes that LZMA data from `input` decodes to.
ByteStream lzma1_stream(ByteStream input, std::string_view properties, std::uint64_t out_size);
// The `out_size` bytes that liblzma's filter `filter` (LZMA_FILTER_X86 and
// the rest, 7-Zip's properties) makes of `input`.
ByteStream lzma_filter_stream(ByteStream input, std::uint64_t filter, std::string_view properties,
                              std::uint64_t out_size);
