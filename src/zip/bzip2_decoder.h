// Decoding of ZIP members compressed with method 12 (bzip2), whose data is a
// bzip2 stream, with libbz2.
#pragma once

#include <cstdint>

#include "zip/member_input.h"
#include "zip/member_output.h"

namespace zip {

// The memory the decoder holds at its peak: in its normal mode, libbz2 keeps
// 4 bytes for each byte of its block (at most 900 kB) and about 64 kB of
// state, 3.7 MB in all.
inline constexpr std::uint64_t BZIP2_DECODING_MEMORY = 4ull << 20;

// Decompresses the member's stored data from `input` into `output`, up to
// the end of the bzip2 stream (stored bytes after it are left unread).
// Throws MemberError when the data is damaged or ends before the stream
// does.
void decode_bzip2(MemberInput& input, MemberOutput& output);

}  // namespace zip
