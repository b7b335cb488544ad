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

// The three kinds by name, each made from its size alone: a table for
// tests that try every kind.
struct SampleKind {
  const char* name;
  std::string (*make)(std::size_t size);
};
inline const SampleKind SAMPLE_KINDS[] = {
    {"incompressible", [](std::size_t size) { return incompressible_bytes(size, size); }},
    {"repetitive", repetitive_bytes},
    {"text", [](std::size_t size) { return text_bytes(size, size); }},
};
