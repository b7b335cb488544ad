// Texts kept back to back in blocks of memory, each found again by a handle
// of four bytes: a table of a million short texts then costs their bytes and
// a handle each, instead of an allocation and a string each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PackedTexts {
 public:
  using Handle = std::uint32_t;
  // A handle no text ever gets, for a table's free places.
  static constexpr Handle NO_TEXT = UINT32_MAX;

  // Keeps a copy of `text`. Throws std::length_error once the store holds
  // 4 GiB, and std::bad_alloc, leaving the store as it was either way.
  Handle add(std::string_view text);
  std::string_view at(Handle handle) const;
  void clear() { blocks_.clear(); }

 private:
  bool fits(std::size_t needed) const;

  // A block is never grown beyond the room it was made with, so a text
  // stays where it was put; a text longer than a block gets one of its own.
  std::vector<std::string> blocks_;
};
