// UTF-8 as the fuzz targets' checks read it, written apart from the
// program's decoder so that the two can be compared: a sequence is first
// decoded to its value and then judged by that value (too small for its
// length, a surrogate, beyond U+10FFFF), where the program checks the range
// of each byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct ReferenceChar {
  char32_t value = 0;
  std::size_t length = 0;  // bytes
};

// The well-formed sequence that starts at `pos`, or nothing.
std::optional<ReferenceChar> reference_char_at(std::string_view bytes, std::size_t pos);

// True when every byte of `bytes` belongs to a well-formed sequence.
bool reference_is_utf8(std::string_view bytes);

// The code points of `text`, which must be valid UTF-8.
std::u32string reference_code_points(std::string_view text);

// The UTF-8 encoding of `cps`, code points up to U+10FFFF.
std::string reference_encode(std::u32string_view cps);

// `bytes` with every ill-formed piece dropped: at a byte that starts no
// well-formed sequence, the longest run of bytes that could still begin one
// goes (at least that one byte), and reading resumes after it.
std::string reference_decode_lossy(std::string_view bytes);
