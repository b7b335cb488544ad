#include "common/utf8.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where the run of ASCII bytes that starts at `pos` ends, looked at eight
// bytes at a time.
std::size_t end_of_ascii(std::string_view bytes, std::size_t pos) {
  for (std::uint64_t word; pos + sizeof word <= bytes.size(); pos += sizeof word) {
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

// The length of the sequence that `lead` starts, with the bounds of its
// second byte, or 0 for a byte that starts none. The bounds follow the table
// of well-formed byte sequences in the Unicode standard, which rules out
// overlong forms, surrogates and values above U+10FFFF.
std::size_t lead_length(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return 4;
  }
  return 0;
}

// Length of the well-formed sequence at `pos`, or 0 when the bytes there do
// not start one.
std::size_t sequence_length(std::string_view bytes, std::size_t pos, std::size_t& ill_formed_length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
  ill_formed_length = 1;
  if (byte(0) < 0x80) return 1;
  unsigned char low = 0, high = 0;
  const std::size_t length = lead_length(byte(0), low, high);
  // The maximal subpart: as many bytes as could still start a valid
  // sequence are dropped together, and decoding resumes at the first byte
  // that cannot continue it.
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= bytes.size()) return 0;
    const unsigned char next = byte(i);
    const bool fits = i == 1 ? (next >= low && next <= high) : is_continuation(next);
    if (!fits) return 0;
    ill_formed_length = i + 1;
  }
  return length;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII, most of a script, are copied whole.
    const std::size_t ascii_end = end_of_ascii(bytes, pos);
    if (ascii_end > pos) {
      text.append(bytes.substr(pos, ascii_end - pos));
      pos = ascii_end;
      continue;
    }
    std::size_t ill_formed = 0;
    const std::size_t length = sequence_length(bytes, pos, ill_formed);
    if (length == 0) {
      pos += ill_formed;
      continue;
    }
    text.append(bytes.substr(pos, length));
    pos += length;
  }
  return text;
}

std::string decode_utf8_lossy(std::string&& bytes) {
  if (is_valid_utf8(bytes)) return std::move(bytes);
  return decode_utf8_lossy(std::string_view(bytes));
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while ((pos = end_of_ascii(bytes, pos)) < bytes.size()) {
    std::size_t ill_formed = 0;
    const std::size_t length = sequence_length(bytes, pos, ill_formed);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  char32_t cp;
  std::size_t length;
  if (lead < 0x80) {
    cp = lead, length = 1;
  } else if (lead < 0xE0) {
    cp = lead & 0x1F, length = 2;
  } else if (lead < 0xF0) {
    cp = lead & 0x0F, length = 3;
  } else {
    cp = lead & 0x07, length = 4;
  }
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  pos += length;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    const bool high = cp >= 0xD800 && cp <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(text, cp);
  }
  return text;
}
