// A set of texts kept packed, many to a block of memory, instead of one
// allocation each.
//
// A mod of a million members gives a million working-copy names, kept until
// the walk ends. Packed (packed_texts.h), they take their bytes and, in a
// table at most half full, two to four handles of four bytes each.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/packed_texts.h"

class TextSet {
 public:
  bool contains(std::string_view text) const;
  // Adds a copy of `text`; false when it was there already.
  bool insert(std::string_view text);
  // Takes `text` out again (its bytes stay in the store); false when it was
  // not there.
  bool erase(std::string_view text);
  std::size_t size() const { return count_; }

 private:
  std::size_t slot_of(std::string_view text) const;
  std::size_t home_of(std::string_view text) const;
  void grow();

  PackedTexts texts_;
  // Open addressing with linear probing, at most half full; a free slot
  // holds PackedTexts::NO_TEXT.
  std::vector<PackedTexts::Handle> slots_;
  std::size_t count_ = 0;
};
