#include "common/text.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// CR LF stands before CR, so that the pair is found as one terminator.
constexpr std::array<std::string_view, 11> LINE_TERMINATORS = {
    "\r\n", "\n", "\v", "\f", "\r", "\x1c", "\x1d", "\x1e", "\u0085", "\u2028", "\u2029"};

// Which bytes a terminator begins with, so that the bytes of ordinary text
// are passed over at one look.
constexpr std::array<bool, 256> BEGINS_TERMINATOR = [] {
  std::array<bool, 256> begins{};
  for (const std::string_view terminator : LINE_TERMINATORS) begins[static_cast<unsigned char>(terminator[0])] = true;
  return begins;
}();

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

std::size_t line_terminator_at(std::string_view text, std::size_t pos) {
  if (!BEGINS_TERMINATOR[static_cast<unsigned char>(text[pos])]) return 0;
  const std::string_view rest = text.substr(pos);
  for (const std::string_view terminator : LINE_TERMINATORS) {
    if (rest.starts_with(terminator)) return terminator.size();
  }
  return 0;
}

LineEnd next_line_terminator(std::string_view text, std::size_t pos) {
  for (; pos < text.size(); ++pos) {
    if (!BEGINS_TERMINATOR[static_cast<unsigned char>(text[pos])]) continue;
    if (const std::size_t length = line_terminator_at(text, pos)) return {pos, length};
  }
  return {text.size(), 0};
}

bool ends_with_line_terminator(std::string_view line) {
  return std::any_of(LINE_TERMINATORS.begin(), LINE_TERMINATORS.end(),
                     [line](std::string_view terminator) { return line.ends_with(terminator); });
}
