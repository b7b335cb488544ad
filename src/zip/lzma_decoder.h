// Decoding of ZIP members compressed with method 14 (LZMA), with liblzma: a
// 2-byte version, a 2-byte properties length, 5 properties and the raw
// stream, with or without an end marker.
//
// The dictionary the properties claim is bounded by the declared size, and
// most streams never look back that far. So a member is first decoded with a
// dictionary of at most TRIAL_DICTIONARY_SIZE. Only a stream that reaches
// further back (a data error at its first such match) is decoded again with
// the full bound, its bytes still handed on once.
#pragma once

#include <cstdint>

#include "zip/member_input.h"
#include "zip/member_output.h"

namespace zip {

inline constexpr std::uint32_t TRIAL_DICTIONARY_SIZE = 16u << 20;

// The memory counted for decoding a member of `declared_size` bytes: its
// trial dictionary, which fills only as far as the data goes. The rare
// stream that needs the second pass holds more while that pass lasts.
std::uint64_t lzma_decoding_memory(std::uint64_t declared_size);

// Decodes the member's stored data from `input` into `output`; the stream
// ends at the declared size or at an end marker before it. Throws
// MemberError when the header or the stream is damaged or ends early.
void decode_lzma(MemberInput& input, MemberOutput& output);

}  // namespace zip
