// Decoding of ZIP members compressed with method 12 (bzip2), whose data is a
// bzip2 stream, with libbz2.
#pragma once

#include "zip/member_input.h"
#include "zip/member_output.h"

// Decompresses the member's stored data from `input` into `output`, up to
// the end of the bzip2 stream (stored bytes after it are left unread).
// Throws ZipMemberError when the data is damaged or ends before the stream
// does.
void decode_zip_bzip2(ZipMemberInput& input, ZipMemberOutput& output);
