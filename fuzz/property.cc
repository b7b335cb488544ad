/*
 * Prints a failed property to standard error and aborts; `shown` makes raw bytes printable for
 * such messages.
 */
#include "property.h"

#include <cstdio>
#include <cstdlib>

void property_failed(std::string_view property, std::string_view detail) {
  // The precision bounds the print, since a string_view need not end in a NUL.
  std::fprintf(stderr, "\n*** property failed: %.*s\n", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::string shown(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Escaping backslashes too keeps literal text apart from escapes.
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += HEX[byte >> 4];
      text += HEX[byte & 0xF];
    }
  }
  return text + "\"";
}
