#include "zip/member_pieces.h"

#include <algorithm>
#include <string>
#include <string_view>

std::uint64_t member_piece_count(std::uint64_t size) { return deflate_block_count(size); }

DeflatedBlock deflate_member_piece(const MemberSource& source, std::uint64_t index) {
  const std::uint64_t size = source.record.uncompressed_size;
  const std::uint64_t start = index * DEFLATE_BLOCK_SIZE;
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(DEFLATE_BLOCK_SIZE, size - start));
  const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(DEFLATE_WINDOW_SIZE, start));
  std::string input(window + length, '\0');
  source.read(start - window, input.data(), input.size());
  const std::string_view bytes(input);
  return deflate_block(bytes.substr(0, window), bytes.substr(window), index + 1 == member_piece_count(size));
}
