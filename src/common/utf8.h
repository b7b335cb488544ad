// UTF-8 decoding and walking.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes bytes as UTF-8, dropping every ill-formed sequence and keeping the
// rest: a truncated sequence is dropped up to the first byte that cannot
// continue it, which then starts a new character (E2 41 gives "A"); overlong
// forms, surrogates and values above U+10FFFF are dropped whole. A byte-order
// mark stays as U+FEFF. The result is valid UTF-8.
std::string decode_utf8_lossy(std::string_view bytes);
// The same, taking `bytes` over as they are when they are well-formed
// already, as nearly every script is, instead of copying them.
std::string decode_utf8_lossy(std::string&& bytes);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The code point that starts at `pos` in valid UTF-8 `text`; advances `pos`
// past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 encoding of `cp` to `out`.
void append_utf8(std::string& out, char32_t cp);

// UTF-16 `units` as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);
