// A member's data compressed as independent blocks, so that many threads
// share the work of one member: the data is cut into blocks of
// DEFLATE_BLOCK_SIZE; each block is compressed on its own at zlib's default
// level, with the DEFLATE_WINDOW_SIZE bytes before it as preset dictionary
// (so matches reaching back into the previous block are still found), and
// ends on a byte boundary; only the member's last block ends the stream.
// The blocks joined in order are one raw Deflate stream. Where the blocks
// begin depends only on the member's size, so the bytes are the same
// whichever thread compresses which block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t DEFLATE_BLOCK_SIZE = 128 * 1024;
// Deflate's window: no match reaches back further than this.
inline constexpr std::size_t DEFLATE_WINDOW_SIZE = 32 * 1024;

// One block's piece of the stream and what the member's header needs of it.
struct DeflatedBlock {
  std::string data;         // raw Deflate bytes
  std::uint32_t crc32 = 0;  // CRC-32 of the uncompressed bytes of this block alone
  std::uint64_t size = 0;   // uncompressed bytes in this block
};

// How many blocks a member of `size` bytes has; an empty member has one
// (empty) block, which carries the end of its stream.
std::uint64_t deflate_block_count(std::uint64_t size);

// Compresses `data`, which follows `dictionary` (at most DEFLATE_WINDOW_SIZE
// bytes) in the member, as one block of the member's stream: ended on a byte
// boundary (a sync flush), or, when `last`, ending the stream. Safe to call
// from many threads at once.
DeflatedBlock deflate_block(std::string_view dictionary, std::string_view data, bool last);

// The CRC-32 of a member's bytes so far (`crc`) followed by `block`.
std::uint32_t crc32_after(std::uint32_t crc, const DeflatedBlock& block);
