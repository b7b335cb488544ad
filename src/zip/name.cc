#include "zip/name.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "common/utf8.h"
#include "zip/cp437.h"
#include "zip/cursor.h"
#include "zip/format.h"
#include "zip/member_record.h"

namespace zip {

namespace {

bool is_plain_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The bytes up to the first NUL: nothing after it belongs to the name.
std::string_view before_nul(std::string_view name_bytes) { return name_bytes.substr(0, name_bytes.find('\0')); }

std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The UTF-8 name of a Unicode Path field that speaks for `stored_name`: its
// version byte, the CRC-32 of the stored name it was made for, then the name.
// A field made for another name (renamed by a tool that knew nothing of it)
// no longer does.
std::optional<std::string_view> unicode_path_name(std::string_view stored_name, std::string_view extra) {
  const std::optional<std::string_view> block = extra_block(extra, UNICODE_PATH_EXTRA_ID);
  if (!block || block->size() < UNICODE_PATH_FIXED_SIZE) return std::nullopt;
  RecordReader field(*block);
  if (field.u8() != UNICODE_PATH_VERSION) return std::nullopt;
  if (field.u32() != crc_of(stored_name)) return std::nullopt;
  const std::string_view name = field.bytes(field.remaining());
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

NameBytes choose_name(std::string_view stored_name, std::uint16_t flags, std::string_view extra) {
  if ((flags & FLAG_UTF8_NAME) != 0) return {stored_name, true};
  if (const std::optional<std::string_view> unicode = unicode_path_name(stored_name, extra)) return {*unicode, true};
  return {stored_name, false};
}

std::string decode_name(std::string_view name_bytes, bool utf8) {
  // A NUL byte is the NUL character in both encodings.
  const std::string_view cut = before_nul(name_bytes);
  // Most names: the bytes already are the text.
  return with_forward_slashes(utf8 || is_plain_ascii(cut) ? std::string(cut) : decode_cp437(cut));
}

NameMatcher::NameMatcher(std::string_view name)
    : name_(name), plain_ascii_(std::all_of(name.begin(), name.end(), [](char c) {
        return c != '\0' && static_cast<unsigned char>(c) < 0x80;
      })) {}

bool NameMatcher::matches(std::string_view name_bytes, bool utf8) const {
  if (plain_ascii_) {
    if (name_bytes.size() < name_.size()) return false;
    if (name_bytes.size() > name_.size() && name_bytes[name_.size()] != '\0') return false;
    for (std::size_t i = 0; i < name_.size(); ++i) {
      if ((name_bytes[i] == '\\' ? '/' : name_bytes[i]) != name_[i]) return false;
    }
    return true;
  }
  const std::string_view cut = before_nul(name_bytes);
  if (cut.size() > name_.size()) return false;  // decoding never shortens a name
  const bool same_bytes = (utf8 || is_plain_ascii(cut)) && cut.find('\\') == cut.npos;
  return same_bytes ? cut == name_ : decode_name(name_bytes, utf8) == name_;
}

}  // namespace zip
