// A set of texts kept packed, many to a block of memory, instead of one
// allocation each.
//
// A mod of 100,000 members gives 100,000 working-copy names, kept until the
// walk ends. As one small allocation each (13 MiB in all), they took the
// places that the walk's freed steps left among the listing's memory, and
// kept those pages from going back to the system: the run's peak was 14 MiB
// higher. Packed, they take a few large blocks and one table.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class TextSet {
 public:
  bool contains(std::string_view text) const;
  // Adds a copy of `text`; false when it was there already.
  bool insert(std::string_view text);
  std::size_t size() const { return count_; }

 private:
  std::size_t slot_of(std::string_view text) const;
  std::string_view store(std::string_view text);
  void grow();

  // Texts, back to back; a block is never moved or grown, so the views
  // into it stay good.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // the free part of the last block
  char* end_ = nullptr;
  // Open addressing with linear probing, at most half full; a slot whose
  // view has no data is free (a stored text, even an empty one, has).
  std::vector<std::string_view> slots_;
  std::size_t count_ = 0;
};
