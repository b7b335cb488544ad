// The name by which the program lists and reads a ZIP entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zip {

// The bytes an entry's name is decoded from, and how.
struct NameBytes {
  std::string_view bytes;
  bool utf8 = false;  // UTF-8; code page 437 otherwise
};

// Chooses the name bytes of an entry from its directory record: its stored
// name, UTF-8 when flag bit 11 is set, code page 437 otherwise. An entry
// without that flag whose extra field `extra` holds an Info-ZIP Unicode Path
// field (0x7075) of version 1, whose CRC-32 is that of the stored name and
// whose name is valid UTF-8, is named by that field's name instead: Info-ZIP's
// zip stores UTF-8 names so, unflagged, and other tools show that name. The
// result points into `stored_name` or `extra`.
NameBytes choose_name(std::string_view stored_name, std::uint16_t flags, std::string_view extra);

// Decodes an entry's name bytes (UTF-8 ones are valid: the archive's open has
// refused every flagged name that is not), then cuts the name at its first
// NUL and turns every backslash into a slash.
std::string decode_name(std::string_view name_bytes, bool utf8);

// Whether an entry's name bytes decode to `name`, for one name against many
// entries, with what depends on the name alone worked out once. A name of
// plain ASCII (no NUL, no byte above 0x7F) is met only by stored bytes that
// are that name up to a NUL or their end, a backslash standing for a slash,
// in either encoding: every byte above 0x7F decodes to a character outside
// ASCII. Those are compared byte by byte, without looking at the rest. Other
// names are compared as decoded, unless the bytes already are the text
// (plain ASCII, no backslash). Keeps a view of `name`.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view name);
  bool matches(std::string_view name_bytes, bool utf8) const;

 private:
  std::string_view name_;
  bool plain_ascii_;
};

}  // namespace zip
