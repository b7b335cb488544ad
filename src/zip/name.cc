#include "zip/name.h"

#include <algorithm>

#include "common/text.h"
#include "zip/cp437.h"
#include "zip/format.h"

namespace {

bool is_plain_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The stored bytes up to the first NUL: nothing after it belongs to the name.
std::string_view before_nul(std::string_view stored_name) { return stored_name.substr(0, stored_name.find('\0')); }

}  // namespace

std::string decode_zip_name(std::string_view stored_name, std::uint16_t flags) {
  const bool utf8 = (flags & zip_format::FLAG_UTF8_NAME) != 0;
  // A NUL byte is the NUL character in both encodings.
  const std::string_view cut = before_nul(stored_name);
  // Most names: the bytes already are the text.
  return with_forward_slashes(utf8 || is_plain_ascii(cut) ? std::string(cut) : decode_cp437(cut));
}

bool zip_name_equals(std::string_view stored_name, std::uint16_t flags, std::string_view name) {
  const std::string_view cut = before_nul(stored_name);
  if (cut.size() > name.size()) return false;  // decoding never shortens a name
  const bool same_bytes =
      ((flags & zip_format::FLAG_UTF8_NAME) != 0 || is_plain_ascii(cut)) && cut.find('\\') == cut.npos;
  return same_bytes ? cut == name : decode_zip_name(stored_name, flags) == name;
}
