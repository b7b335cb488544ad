/*
 * Hands out a block compressed beforehand, or reads that block's slice of the member and
 * compresses it alone.
 */
#include "zip/member_blocks.h"

#include <algorithm>
#include <string>

namespace zip {

DeflatedBlock deflate_member_block(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index) {
  const std::uint64_t size = source.header.uncompressed_size;
  const std::uint64_t start = index * DEFLATE_BLOCK_SIZE;
  // The last block is the shorter remainder. `index` must be below the block count: past the
  // member's end, `size - start` would wrap.
  std::string input(static_cast<std::size_t>(std::min<std::uint64_t>(DEFLATE_BLOCK_SIZE, size - start)), '\0');
  source.read(start, input.data(), input.size());
  return encoders.deflate_block(input, index + 1 == deflate_block_count(size));
}

DeflatedBlock member_block(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index) {
  return source.precompressed ? source.precompressed(index) : deflate_member_block(encoders, source, index);
}

}  // namespace zip
