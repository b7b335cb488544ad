// The benchmarks' stand-in for a mod's working copies: bytes that Deflate
// cannot shrink (textures, sounds) and script-like text, made from a fixed
// seed, so every run and every contender sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// xorshift64*: fast and good enough to defeat Deflate.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
};

// `size` random bytes.
std::string incompressible(Random& random, std::size_t size);

// `size` bytes of script-like lines: a few hundred names, random values and
// comments.
std::string text_like(Random& random, std::size_t size);
