#include "common/text.h"

#include <algorithm>
#include <string>

namespace {

// The name lower-cased as far as an ASCII pattern can tell. In the Unicode
// lower-case mapping (checked against Unicode 14 and 15) the only characters
// whose lower case holds ASCII are A to Z, U+212A KELVIN SIGN (to "k") and
// U+0130 (to "i" and U+0307). Every other character maps to something
// outside ASCII, which no pattern character can match, so it is kept as it
// is. Bytes that are not valid UTF-8 are kept as they are for the same
// reason.
std::string lower_for_ascii_match(std::string_view name) {
  std::string lower;
  lower.reserve(name.size());
  std::size_t pos = 0;
  while (pos < name.size()) {
    const unsigned char byte = static_cast<unsigned char>(name[pos]);
    if (byte < 0x80) {
      lower += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    std::size_t length = 1;
    while (start + length < name.size() && (static_cast<unsigned char>(name[start + length]) & 0xC0) == 0x80 &&
           length < 4) {
      ++length;
    }
    const std::string_view sequence = name.substr(start, length);
    pos = start + length;
    if (sequence == "\u212A") {
      lower += 'k';
    } else if (sequence == "\u0130") {
      lower += "i\u0307";
    } else {
      lower.append(sequence);
    }
  }
  return lower;
}

}  // namespace

bool ends_with_ignoring_case(std::string_view name, std::string_view pattern) {
  return lower_for_ascii_match(name).ends_with(pattern);
}

bool contains_ignoring_case(std::string_view name, std::string_view pattern) {
  return lower_for_ascii_match(name).find(pattern) != std::string::npos;
}

std::string with_forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}
