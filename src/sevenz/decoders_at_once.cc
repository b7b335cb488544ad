#include "sevenz/decoders_at_once.h"

#include <algorithm>
#include <functional>

std::size_t decoders_at_once(std::uint64_t usable_memory, std::vector<std::uint64_t> dictionaries) {
  if (dictionaries.size() <= 1) return 1;
  // Whichever part is decoded first, the further ones may be the largest.
  std::sort(dictionaries.begin(), dictionaries.end(), std::greater<>());
  std::uint64_t budget = further_decoders_memory(usable_memory);
  std::size_t further = 0;
  while (further + 1 < dictionaries.size() && dictionaries[further] <= budget) budget -= dictionaries[further++];
  return further + 1;
}
