// Decoding of ZIP members compressed with method 8 (Deflate), whose data is
// a raw Deflate stream, with zlib.
#pragma once

#include "zip/member_input.h"
#include "zip/member_output.h"

namespace zip {

// Inflates the member's stored data from `input` into `output`, up to the
// end of the Deflate stream (stored bytes after it are left unread). Throws
// MemberError when the data is damaged or ends before the stream does.
void decode_deflate(MemberInput& input, MemberOutput& output);

}  // namespace zip
