// The name by which the program lists and reads a ZIP entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes a stored entry name: as UTF-8 when flag bit 11 is set (the archive's
// open has refused every flagged name that is not valid UTF-8), as code page
// 437 otherwise; then cuts it at its first NUL and turns every backslash into
// a slash.
std::string decode_zip_name(std::string_view stored_name, std::uint16_t flags);

// True when the stored name decodes to `name`; where the stored bytes already
// are the text (plain ASCII, no backslash), without decoding it.
bool zip_name_equals(std::string_view stored_name, std::uint16_t flags, std::string_view name);
