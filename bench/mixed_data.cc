/*
 * Makes the two kinds of sample data by drawing from the caller's generator, whose state advances
 * with each draw. The bytes therefore depend on the order of the calls as well as on the seed.
 */
#include "mixed_data.h"

#include <algorithm>
#include <cstdio>

std::string incompressible(Random& random, std::size_t size) {
  std::string bytes(size, '\0');
  // The last draw may be used in part: a size of 20 takes 8, 8 and 4 bytes.
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t v = random.next();
    std::copy_n(reinterpret_cast<const char*>(&v), std::min<std::size_t>(8, size - i), bytes.data() + i);
  }
  return bytes;
}

std::string text_like(Random& random, std::size_t size) {
  static const char* const WORDS[] = {"Speed", "Stamina", "Jump", "Damage", "Regen", "Lantern", "Hunger",
                                      "Armor", "Sprint", "Climb", "Swim", "Carry", "Night", "Fall"};
  std::string text;
  text.reserve(size + 128);
  char line[128];
  while (text.size() < size) {
    // One draw feeds every field of the line through shifts. The longest possible line is 68
    // characters, so it always fits the buffer and `n` is its full length.
    const std::uint64_t r = random.next();
    const int n = std::snprintf(line, sizeof line, "Param(\"%s%s%u\", %u.%03u);%s\n", WORDS[r % 14],
                                WORDS[(r >> 4) % 14], static_cast<unsigned>((r >> 8) % 400),
                                static_cast<unsigned>((r >> 20) % 1000), static_cast<unsigned>((r >> 32) % 1000),
                                (r >> 50) % 4 == 0 ? "  // tuned for the night levels" : "");
    text.append(line, static_cast<std::size_t>(n));
  }
  // The last line usually overshoots and is cut, possibly in its middle.
  text.resize(size);
  return text;
}
