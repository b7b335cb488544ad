// How many parts of a 7z archive may be decoded at once, each by a decoder
// of its own that holds its dictionary: the first decoder stays within the
// program's usual data path (the 96 MiB it keeps to), and each further one
// takes its dictionary from a budget of its own, an eighth of the memory
// the process may use (platform::usable_memory()). So a small machine
// decodes fewer parts at once, down to one, and never fails for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The share of the usable memory that the further decoders may hold.
inline constexpr std::uint64_t FURTHER_DECODERS_SHARE = 8;

// What the further decoders may hold with `usable_memory`.
constexpr std::uint64_t further_decoders_memory(std::uint64_t usable_memory) {
  return usable_memory / FURTHER_DECODERS_SHARE;
}

// How many of the parts whose decoders hold `dictionaries` may be decoded
// at once with `usable_memory`: one, and as many more as the budget holds
// whichever parts they are (the largest counted); at least one, at most one
// per part.
std::size_t decoders_at_once(std::uint64_t usable_memory, std::vector<std::uint64_t> dictionaries);
