/*
 * Turns a stored entry name into UTF-8 text with forward slashes, ending before the first NUL; the
 * directory test relies on those slashes, so it belongs after decoding.
 */
#include "intake/zip_name.h"

#include <algorithm>
#include <stdexcept>

#include "common/utf8.h"
#include "intake/cp437.h"

namespace {

constexpr std::uint16_t UTF8_NAME_FLAG = 0x0800;

std::string decode_stored_bytes(std::string_view stored_name, std::uint16_t flags) {
  if ((flags & UTF8_NAME_FLAG) == 0) return decode_cp437(stored_name);
  if (!is_valid_utf8(stored_name)) {
    // The lossy decoding keeps the message readable although the name is invalid.
    throw std::runtime_error("the entry name '" + decode_utf8_lossy(stored_name) +
                             "' is marked as UTF-8 but is not valid UTF-8");
  }
  return std::string(stored_name);
}

}  // namespace

std::string decode_zip_name(std::string_view stored_name, std::uint16_t flags) {
  std::string name = decode_stored_bytes(stored_name, flags);
  // Without a NUL, find returns npos, the largest size, and min keeps the whole name.
  name.resize(std::min(name.size(), name.find('\0')));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool is_zip_directory_name(std::string_view name) { return name.ends_with('/'); }
