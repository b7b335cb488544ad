// Finds an entry by its decoded name; where several entries share a name,
// the one listed last. Built once per archive, for tens of thousands of
// names, so it keeps no node per name: one open-addressing table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace zip {

class NameIndex {
 public:
  // The name of entry i, for the index to compare; it must stay callable
  // while the index lives.
  using NameAt = std::function<std::string_view(std::size_t)>;

  // The entries 0 to `count` - 1, named by `name_at`.
  NameIndex(std::size_t count, NameAt name_at);
  // `names` must outlive the index; position i is entry i.
  explicit NameIndex(const std::vector<std::string_view>& names);
  NameIndex() = default;

  // The last entry called `name`, if any.
  std::optional<std::size_t> find(std::string_view name) const;

 private:
  struct Slot {
    std::uint32_t entry_plus_one = 0;  // 0: empty
    std::uint32_t hash = 0;            // low bits of the name's hash, checked before the name
  };
  // The slot that holds `name`, or the empty slot where it would go.
  std::size_t probe(std::string_view name, std::size_t hash) const;

  NameAt name_at_;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

}  // namespace zip
