/*
 * Decodes and encodes UTF-8 by value. The lead byte gives a length, the payload bits are joined,
 * and the result is held against the limits for that length. Strict checking, decoding to code
 * points and lossy decoding all step through the bytes with `reference_char_at`; only the lossy
 * one goes on after a failure, asking `ill_formed_run` how far to skip.
 */
#include "reference_utf8.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Sequence length announced by a lead byte; 0 for a byte that leads none.
std::size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 0;
}

// Both tables are indexed by sequence length, with slot 0 unused. A value below SMALLEST is
// overlong: C0 80 carries 0, which fits in one byte.
constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};  // by length
constexpr char32_t LARGEST[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte < 0xC0; }

unsigned char at(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

// Payload bits of the first `count` bytes of the sequence at `pos`.
char32_t payload(std::string_view bytes, std::size_t pos, std::size_t length, std::size_t count) {
  static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = at(bytes, pos) & LEAD_MASK[length];
  for (std::size_t i = 1; i < count; ++i) value = (value << 6) | (at(bytes, pos + i) & 0x3F);
  return value;
}

// True when some value a sequence of `length` bytes may carry lies in
// [low, high].
bool range_holds_valid_value(char32_t low, char32_t high, std::size_t length) {
  // Clipping comes first, so that the surrogate test sees only values this length may carry. A
  // range that merely overlaps the surrogates still holds a valid value.
  low = std::max(low, SMALLEST[length]);
  high = std::min(high, LARGEST[length]);
  if (low > high) return false;
  return !(low >= 0xD800 && high <= 0xDFFF);
}

// True when the `count` bytes at `pos` (lead and continuation bytes) can
// be completed to a well-formed sequence.
bool begins_valid_sequence(std::string_view bytes, std::size_t pos, std::size_t length, std::size_t count) {
  // Each missing byte adds six unknown bits; all zeros give the lowest value, all ones the
  // highest. For E2 82 that is 0x2080 to 0x20BF.
  const std::size_t missing_bits = 6 * (length - count);
  const char32_t low = payload(bytes, pos, length, count) << missing_bits;
  const char32_t high = low | ((char32_t{1} << missing_bits) - 1);
  return range_holds_valid_value(low, high, length);
}

// Bytes to drop at `pos`, where no well-formed sequence starts.
std::size_t ill_formed_run(std::string_view bytes, std::size_t pos) {
  const std::size_t length = announced_length(at(bytes, pos));
  std::size_t run = 1;
  // Stops short of the full length, as the caller has already found no whole sequence here. E2 82
  // 41 drops two bytes and keeps the 41; ED A0 80 drops only ED, because ED A0 can lead only to
  // surrogates.
  for (std::size_t count = 2; count < length && pos + count <= bytes.size(); ++count) {
    if (!is_continuation(at(bytes, pos + count - 1))) break;
    if (begins_valid_sequence(bytes, pos, length, count)) run = count;
  }
  return run;
}

}  // namespace

std::optional<ReferenceChar> reference_char_at(std::string_view bytes, std::size_t pos) {
  // Reads the lead byte unchecked, so `pos` must lie below the size.
  const std::size_t length = announced_length(at(bytes, pos));
  if (length == 0 || pos + length > bytes.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(at(bytes, pos + i))) return std::nullopt;
  }
  const char32_t value = payload(bytes, pos, length, length);
  // A complete sequence is a range of one value, so the same test rejects overlong forms,
  // surrogates and values above 0x10FFFF.
  if (!range_holds_valid_value(value, value, length)) return std::nullopt;
  return ReferenceChar{value, length};
}

bool reference_is_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::optional<ReferenceChar> c = reference_char_at(bytes, pos);
    if (!c) return false;
    pos += c->length;
  }
  return true;
}

std::u32string reference_code_points(std::string_view text) {
  std::u32string points;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::optional<ReferenceChar> c = reference_char_at(text, pos);
    if (!c) throw std::logic_error("reference_code_points: not UTF-8");
    points += c->value;
    pos += c->length;
  }
  return points;
}

std::string reference_decode_lossy(std::string_view bytes) {
  std::string text;
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (const std::optional<ReferenceChar> c = reference_char_at(bytes, pos)) {
      text.append(bytes.substr(pos, c->length));
      pos += c->length;
    } else {
      pos += ill_formed_run(bytes, pos);
    }
  }
  return text;
}

std::string reference_encode(std::u32string_view cps) {
  std::string text;
  for (const char32_t cp : cps) {
    const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    static constexpr unsigned char LEAD_MARK[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    // The lead takes the bits left above the six-bit groups: U+20AC gives E2, then 82 and AC.
    text += static_cast<char>(LEAD_MARK[length] | (cp >> (6 * (length - 1))));
    for (std::size_t i = length - 1; i-- > 0;) text += static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F));
  }
  return text;
}
