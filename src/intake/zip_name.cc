#include "intake/zip_name.h"

#include <algorithm>
#include <stdexcept>

#include "common/utf8.h"
#include "intake/cp437.h"

namespace {

constexpr std::uint16_t UTF8_NAME_FLAG = 0x0800;

bool is_plain_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The stored bytes up to the first NUL: nothing after it belongs to the name.
std::string_view before_nul(std::string_view stored_name) { return stored_name.substr(0, stored_name.find('\0')); }

}  // namespace

void append_zip_name(std::string& names, std::string_view stored_name, std::uint16_t flags) {
  const bool utf8 = (flags & UTF8_NAME_FLAG) != 0;
  if (utf8 && !is_valid_utf8(stored_name)) {
    throw std::runtime_error("the entry name '" + decode_utf8_lossy(stored_name) +
                             "' is marked as UTF-8 but is not valid UTF-8");
  }
  // A NUL byte is the NUL character in both encodings.
  stored_name = before_nul(stored_name);
  const std::size_t start = names.size();
  if (utf8 || is_plain_ascii(stored_name)) {
    names += stored_name;  // most names: the bytes already are the text
  } else {
    append_cp437(names, stored_name);
  }
  std::replace(names.begin() + static_cast<std::ptrdiff_t>(start), names.end(), '\\', '/');
}

std::string decode_zip_name(std::string_view stored_name, std::uint16_t flags) {
  std::string name;
  append_zip_name(name, stored_name, flags);
  return name;
}

bool zip_name_equals(std::string_view stored_name, std::uint16_t flags, std::string_view name, std::string& scratch) {
  const std::string_view cut = before_nul(stored_name);
  if (cut.size() > name.size()) return false;  // decoding never shortens a name
  const bool same_bytes = ((flags & UTF8_NAME_FLAG) != 0 || is_plain_ascii(cut)) && cut.find('\\') == cut.npos;
  if (same_bytes) return cut == name;
  scratch.clear();
  append_zip_name(scratch, stored_name, flags);
  return scratch == name;
}

bool is_zip_directory_name(std::string_view name) { return name.ends_with('/'); }
