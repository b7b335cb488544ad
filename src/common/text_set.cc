#include "common/text_set.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace {

constexpr std::size_t BLOCK_SIZE = 64 << 10;
constexpr std::size_t FIRST_SLOTS = 64;  // a power of two, as every size after it

}  // namespace

bool TextSet::contains(std::string_view text) const {
  return !slots_.empty() && slots_[slot_of(text)].data() != nullptr;
}

bool TextSet::insert(std::string_view text) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const std::size_t slot = slot_of(text);
  if (slots_[slot].data() != nullptr) return false;
  slots_[slot] = store(text);
  ++count_;
  return true;
}

// The slot that holds `text`, or the free one where it would go.
std::size_t TextSet::slot_of(std::string_view text) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>{}(text) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot].data() == nullptr || slots_[slot] == text) return slot;
  }
}

// A text longer than a block gets a block of its own; what was left of the
// block being filled is then left unused.
std::string_view TextSet::store(std::string_view text) {
  const std::size_t size = std::max<std::size_t>(text.size(), 1);  // an empty text still has a place
  if (static_cast<std::size_t>(end_ - next_) < size) {
    const std::size_t block = std::max(size, BLOCK_SIZE);
    blocks_.push_back(std::unique_ptr<char[]>(new char[block]));
    next_ = blocks_.back().get();
    end_ = next_ + block;
  }
  char* const at = next_;
  std::memcpy(at, text.data(), text.size());
  next_ += size;
  return {at, text.size()};
}

void TextSet::grow() {
  std::vector<std::string_view> old = std::exchange(slots_, {});
  slots_.resize(old.empty() ? FIRST_SLOTS : 2 * old.size());
  for (const std::string_view text : old) {
    if (text.data() != nullptr) slots_[slot_of(text)] = text;
  }
}
