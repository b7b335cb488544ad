/*
 * Makes test input in memory. The seeded makers each start a fresh std::mt19937_64, whose output
 * the C++ standard fixes, so equal size and seed give equal bytes. The makers that append whole
 * lines overshoot the size and cut back, so the last line may be broken.
 */
#include "support/sample_bytes.h"

#include <cstdio>
#include <random>

std::string incompressible_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(engine());
  return bytes;
}

std::string repetitive_bytes(std::size_t size) {
  static const std::string PATTERN = "Param(\"Stamina\", 100.0);\n";
  std::string bytes;
  bytes.reserve(size + PATTERN.size());
  while (bytes.size() < size) bytes += PATTERN;
  bytes.resize(size);
  return bytes;
}

std::string text_bytes(std::size_t size, std::uint64_t seed) {
  static const char* const WORDS[] = {"Speed", "Stamina", "Jump", "Damage", "Regen", "Lantern", "Hunger", "Armor"};
  std::mt19937_64 engine(seed);
  std::string text;
  text.reserve(size + 64);
  char line[64];
  while (text.size() < size) {
    const std::uint64_t r = engine();
    // Separate bit ranges of r feed each field. The longest line, with "StaminaStamina" and
    // 999.99, has 33 characters, so n is its true length.
    const int n = std::snprintf(line, sizeof line, "Param(\"%s%s\", %u.%02u);\n", WORDS[r % 8], WORDS[(r >> 3) % 8],
                                static_cast<unsigned>((r >> 8) % 1000), static_cast<unsigned>((r >> 20) % 100));
    text.append(line, static_cast<std::size_t>(n));
  }
  text.resize(size);
  return text;
}
