// ZIP records store their numbers little-endian, whatever the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The `width`-byte number at `pos` of `bytes`.
inline std::uint64_t read_le(std::string_view bytes, std::size_t pos, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
  return value;
}

// Appends `value` as a `width`-byte number.
inline void append_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Writes `value` as a `width`-byte number over the bytes at `pos` of `out`.
inline void put_le(std::string& out, std::size_t pos, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out[pos + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
