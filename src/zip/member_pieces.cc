/*
 * Cuts a member into blocks of DEFLATE_BLOCK_SIZE bytes and compresses each on its own, unless the
 * source offers it already made.
 */
#include "zip/member_pieces.h"

#include <algorithm>
#include <string>

std::uint64_t member_piece_count(std::uint64_t size) { return deflate_block_count(size); }

DeflatedBlock deflate_member_piece(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index) {
  const std::uint64_t size = source.record.uncompressed_size;
  const std::uint64_t start = index * DEFLATE_BLOCK_SIZE;
  // The last piece holds only what remains; `index` must be below member_piece_count(size), or the
  // subtraction could wrap.
  std::string input(static_cast<std::size_t>(std::min<std::uint64_t>(DEFLATE_BLOCK_SIZE, size - start)), '\0');
  source.read(start, input.data(), input.size());
  return encoders.deflate_block(input, index + 1 == member_piece_count(size));
}

DeflatedBlock member_piece(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index) {
  return source.made_ahead ? source.made_ahead(index) : deflate_member_piece(encoders, source, index);
}
