// A folder's unpacked stream, built from its coders as its bonds join
// them: each coder decodes what its inputs give it, which are packed
// streams read where they lie in the archive (positional reads, so any
// number of folders decode at once) or other coders' outputs, and the
// folder's main coder gives the folder's bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "common/byte_source.h"
#include "sevenz/byte_stream.h"
#include "sevenz/header.h"

// The bytes of `range` in `archive`, read a piece at a time, with `stop`
// called before each piece. A read that fails throws SevenZipError with
// its cause.
ByteStream packed_stream(const ByteSource& archive, ByteRange range, const StopCheck& stop);

// Whether the reader's own coders decode every coder of `folder`.
bool decodes_folder(const SevenZipFolder& folder);

// The memory that decoding `folder` holds at its peak: every coder's.
std::uint64_t folder_memory(const SevenZipFolder& folder);

// The unpacked stream of `folder`, a folder decodes_folder() accepts,
// whose packed streams lie at `packed` in `archive`.
ByteStream folder_stream(const ByteSource& archive, const SevenZipFolder& folder, const std::vector<ByteRange>& packed,
                         const StopCheck& stop);
