// Contents of the kinds a compressor meets, made from a seed so that a test
// can make the same bytes twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Random bytes, which Deflate cannot shrink.
std::string incompressible_bytes(std::size_t size, std::uint64_t seed = 1);

// A short pattern over and over, which Deflate shrinks to almost nothing.
std::string repetitive_bytes(std::size_t size);

// Script-like lines of words and numbers, which Deflate shrinks to about a
// third.
std::string text_bytes(std::size_t size, std::uint64_t seed = 1);
