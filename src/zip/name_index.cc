/*
 * Finds entry numbers by name in one table with linear probing. The constructor and find() both go
 * through probe(), so a name is looked for along the path on which it was placed. Entries are
 * never removed, which is why an empty slot proves a name absent.
 */
#include "zip/name_index.h"

#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zip {

NameIndex::NameIndex(const std::vector<std::string_view>& names)
    : NameIndex(names.size(), [&names](std::size_t entry) { return names[entry]; }) {}

NameIndex::NameIndex(std::size_t count, NameAt name_at) : name_at_(std::move(name_at)) {
  if (count >= std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("too many entries");
  // For 20 names the capacity goes 16, 32, 64. The empty slots that remain are what ends a probe
  // for an absent name.
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  slots_.resize(capacity);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = name_at_(i);
    const std::size_t hash = std::hash<std::string_view>{}(name);
    Slot& slot = slots_[probe(name, hash)];
    slot.entry_plus_one = static_cast<std::uint32_t>(i + 1);  // a later entry of one name replaces the earlier
    slot.hash = static_cast<std::uint32_t>(hash);
  }
}

std::size_t NameIndex::probe(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t pos = hash & mask;; pos = (pos + 1) & mask) {
    const Slot& slot = slots_[pos];
    if (slot.entry_plus_one == 0) return pos;
    if (slot.hash == static_cast<std::uint32_t>(hash) && name_at_(slot.entry_plus_one - 1) == name) return pos;
  }
}

std::optional<std::size_t> NameIndex::find(std::string_view name) const {
  // A default-constructed index has no slots, and probe() needs at least one.
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[probe(name, std::hash<std::string_view>{}(name))];
  if (slot.entry_plus_one == 0) return std::nullopt;
  return slot.entry_plus_one - 1;
}

}  // namespace zip
