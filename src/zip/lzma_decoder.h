// Decoding of ZIP members compressed with method 14 (LZMA), with liblzma.
// Such a member's data is a 2-byte version, a 2-byte properties length, the
// 5 properties (literal and position bits, then the dictionary size) and the
// raw LZMA stream, which may or may not end with an end marker.
//
// The dictionary is what costs memory: the decoder reserves the size the
// properties claim, up to 4 GiB, and the memory fills as the member is
// decoded. No stream needs a dictionary larger than its uncompressed size,
// so the claim is bounded by the size the central directory declares, with
// a floor of 4 KiB. Even so a member of a few hundred MiB could fill that
// much memory, while most streams never look back that far. So where the
// bound exceeds TRIAL_DICTIONARY_SIZE the member is first decoded with that
// trial size. A stream that reaches further back fails that pass with a data
// error at its first such match, and only then is it decoded again with the
// full bound: from the start, since LZMA cannot resume in the middle, the
// bytes already handed on being dropped rather than delivered twice. Both
// passes produce the same bytes up to the point where the trial failed, so
// the caller sees one uninterrupted stream either way.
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
