// Finds an entry by its decoded name; where several entries share a name,
// the one listed last. Built once per archive, for tens of thousands of
// names, so it keeps no node per name: one open-addressing table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zip {

class NameIndex {
 public:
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

  const std::vector<std::string_view>* names_ = nullptr;
  std::vector<Slot> slots_;  // a power of two, at most half full
};

}  // namespace zip
