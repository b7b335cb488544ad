// How the writer compresses block N of a member's Deflate stream
// (deflate_blocks.h) from the member's bytes, on its own, at level 6. A block
// compressed beforehand by this rule is byte for byte the block the writer
// would make, whichever encoder and thread made it.
#pragma once

#include <cstdint>

#include "zip/deflate_blocks.h"
#include "zip/member_source.h"

namespace zip {

// Reads block `index` of `source` and compresses it with an encoder of
// `encoders`. Safe to call from many threads at once.
DeflatedBlock deflate_member_block(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index);

// Block `index` of `source`: as compressed beforehand, if it was
// (MemberSource::precompressed), or compressed now. Safe to call from many
// threads at once.
DeflatedBlock member_block(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index);

}  // namespace zip
