#include "sevenz/lzma2_blocks.h"

#include <algorithm>
#include <exception>
#include <string>

namespace {

// One chunk as its header tells it.
struct Chunk {
  bool end = false;
  bool resets_dictionary = false;
  bool is_lzma = false;
  bool sets_properties = false;
  std::uint64_t header_size = 0;
  std::uint64_t packed_size = 0;  // after the header
  std::uint64_t unpacked_size = 0;
};

unsigned at(const std::string& bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// The chunk whose header starts with `header` (up to six bytes); nothing
// for a control byte LZMA2 does not have, or a header cut short.
std::optional<Chunk> chunk_from(const std::string& header) {
  Chunk chunk;
  const unsigned control = at(header, 0);
  if (control == 0) {
    chunk.end = true;
    chunk.header_size = 1;
    return chunk;
  }
  if (control < 0x80 && control > 2) return std::nullopt;
  const std::size_t size = control < 0x80 ? 3 : control >= 0xC0 ? 6 : 5;
  if (header.size() < size) return std::nullopt;
  chunk.header_size = size;
  chunk.unpacked_size = ((control < 0x80 ? 0 : (control & 0x1Fu) << 16) | at(header, 1) << 8 | at(header, 2)) + 1;
  chunk.is_lzma = control >= 0x80;
  chunk.packed_size = chunk.is_lzma ? (at(header, 3) << 8 | at(header, 4)) + 1 : chunk.unpacked_size;
  chunk.resets_dictionary = control == 1 || control >= 0xE0;
  chunk.sets_properties = control >= 0xC0;
  return chunk;
}

// Where the walk over the chunks stands.
struct Walk {
  std::vector<Lzma2Block> blocks;
  std::uint64_t packed = 0;
  std::uint64_t unpacked = 0;
  bool needs_properties = true;  // the current block has had no properties yet
};

// Gives the current block, if any, what the walk has passed since it began.
void close_block(Walk& walk) {
  if (walk.blocks.empty()) return;
  Lzma2Block& last = walk.blocks.back();
  last.packed.size = walk.packed - last.packed.offset;
  last.unpacked_size = walk.unpacked - last.unpacked_offset;
}

void start_block(Walk& walk) {
  close_block(walk);
  walk.blocks.push_back({{walk.packed, 0}, walk.unpacked, 0});
  walk.needs_properties = true;
}

// Takes one chunk into the walk; false when the stream cannot be split so.
bool take(Walk& walk, const Chunk& chunk) {
  if (chunk.resets_dictionary) {
    start_block(walk);
  } else if (walk.blocks.empty()) {
    return false;  // the stream must begin with a reset
  }
  if (chunk.is_lzma && walk.needs_properties) {
    if (!chunk.sets_properties) {
      // The block goes on with the properties of the one before: not on its own.
      if (walk.blocks.size() < 2) return false;
      walk.blocks.pop_back();
    }
    walk.needs_properties = false;
  }
  walk.packed += chunk.header_size + chunk.packed_size;
  walk.unpacked += chunk.unpacked_size;
  return true;
}

std::optional<std::string> read_header(const ByteSource& archive, ByteRange packed, std::uint64_t at) {
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(6, packed.size - at));
  try {
    return archive.read_exactly(packed.offset + at, length);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<Lzma2Block>> lzma2_blocks(const ByteSource& archive, ByteRange packed,
                                                    std::uint64_t unpacked_size) {
  Walk walk;
  while (walk.packed < packed.size && walk.unpacked < unpacked_size) {
    const std::optional<std::string> header = read_header(archive, packed, walk.packed);
    const std::optional<Chunk> chunk = header ? chunk_from(*header) : std::nullopt;
    if (!chunk || chunk->end || !take(walk, *chunk)) return std::nullopt;
  }
  if (walk.unpacked != unpacked_size || walk.packed > packed.size || walk.blocks.empty()) return std::nullopt;
  walk.packed = packed.size;  // the last block takes the end mark and whatever follows it
  close_block(walk);
  return walk.blocks;
}
