// Reading one ZIP member's data: stored (method 0), Deflate (8), bzip2 (12)
// and LZMA (14), each decoded by the library made for it, within the sizes
// and against the CRC-32 that the central directory declares. No password
// is ever supplied, so an encrypted member (flag bit 0) cannot be read, nor
// can a member compressed with any other method. One table lists each
// method the reader supports, with its decoder and the memory it holds.
#pragma once

#include <cstdint>

#include "common/byte_source.h"
#include "common/chunks.h"
#include "zip/member_record.h"

namespace zip {

// Hands the member's decoded bytes to `sink` piece by piece (at most 64 KiB
// each). Throws MemberError for a member that is encrypted, of another
// method, damaged, larger or smaller than declared, or fails its CRC-32; the
// checks of the whole member come at its end, so some pieces may have been
// handed on before. What `sink` throws passes unchanged.
void decode_member(const ByteSource& archive, const EntryHeader& header, const ChunkSink& sink);

// The memory that decoding the member holds at its peak beyond the small
// buffers every read has: next to nothing for a stored or Deflate member, or
// one the reader cannot decode. For bzip2 and LZMA it is what the format and
// the member's declared size bound their blocks or dictionary to.
std::uint64_t decoding_memory(const EntryHeader& header);

}  // namespace zip
