#include "common/packed_texts.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A handle is a block's number in its upper half and a place in the block
// in its lower one; the last block number is never used, so that no handle
// is NO_TEXT.
constexpr std::size_t BLOCK_SIZE = 1 << 16;
constexpr std::size_t MOST_BLOCKS = (1 << 16) - 1;

// A text's length goes before it, seven bits to a byte, the last byte's
// high bit clear.
void append_length(std::string& block, std::size_t length) {
  for (; length >= 0x80; length >>= 7) block += static_cast<char>(0x80 | (length & 0x7F));
  block += static_cast<char>(length);
}

std::size_t length_size(std::size_t length) {
  std::size_t size = 1;
  for (; length >= 0x80; length >>= 7) ++size;
  return size;
}

}  // namespace

// Whether the last block takes `needed` bytes more within its room and
// within the places a handle can name; a block that holds a long text of
// its own takes nothing after it.
bool PackedTexts::fits(std::size_t needed) const {
  if (blocks_.empty()) return false;
  const std::string& block = blocks_.back();
  return block.size() + needed <= BLOCK_SIZE && block.size() + needed <= block.capacity();
}

PackedTexts::Handle PackedTexts::add(std::string_view text) {
  const std::size_t needed = length_size(text.size()) + text.size();
  if (!fits(needed)) {
    if (blocks_.size() == MOST_BLOCKS) throw std::length_error("too many texts");
    std::string block;
    block.reserve(std::max(needed, BLOCK_SIZE));
    blocks_.push_back(std::move(block));
  }
  std::string& block = blocks_.back();
  const std::size_t at = block.size();
  append_length(block, text.size());
  block += text;
  return static_cast<Handle>((blocks_.size() - 1) << 16 | at);
}

std::string_view PackedTexts::at(Handle handle) const {
  const std::string& block = blocks_[handle >> 16];
  std::size_t place = handle & 0xFFFF;
  std::size_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(block[place++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return std::string_view(block).substr(place, length);
}
