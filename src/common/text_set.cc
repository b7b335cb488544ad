#include "common/text_set.h"

#include <functional>
#include <utility>

namespace {

constexpr std::size_t FIRST_SLOTS = 64;  // a power of two, as every size after it

}  // namespace

bool TextSet::contains(std::string_view text) const {
  return !slots_.empty() && slots_[slot_of(text)] != PackedTexts::NO_TEXT;
}

// The table grows first and the text is stored last, so that a failed
// allocation leaves the set as it was.
bool TextSet::insert(std::string_view text) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const std::size_t slot = slot_of(text);
  if (slots_[slot] != PackedTexts::NO_TEXT) return false;
  slots_[slot] = texts_.add(text);
  ++count_;
  return true;
}

// The slots after the erased one move back into the hole wherever their
// probe began at or before it, so that no probe ever meets a gap before its
// text.
bool TextSet::erase(std::string_view text) {
  if (slots_.empty()) return false;
  std::size_t hole = slot_of(text);
  if (slots_[hole] == PackedTexts::NO_TEXT) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; slots_[next] != PackedTexts::NO_TEXT; next = (next + 1) & mask) {
    const std::size_t home = home_of(texts_.at(slots_[next]));
    if (((next - home) & mask) < ((next - hole) & mask)) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = PackedTexts::NO_TEXT;
  --count_;
  return true;
}

// The slot where a probe for `text` begins.
std::size_t TextSet::home_of(std::string_view text) const {
  return std::hash<std::string_view>{}(text) & (slots_.size() - 1);
}

// The slot that holds `text`, or the free one where it would go.
std::size_t TextSet::slot_of(std::string_view text) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = home_of(text);; slot = (slot + 1) & mask) {
    if (slots_[slot] == PackedTexts::NO_TEXT || texts_.at(slots_[slot]) == text) return slot;
  }
}

void TextSet::grow() {
  std::vector<PackedTexts::Handle> old(slots_.empty() ? FIRST_SLOTS : 2 * slots_.size(), PackedTexts::NO_TEXT);
  std::swap(old, slots_);
  for (const PackedTexts::Handle handle : old) {
    if (handle != PackedTexts::NO_TEXT) slots_[slot_of(texts_.at(handle))] = handle;
  }
}
