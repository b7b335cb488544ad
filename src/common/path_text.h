// Paths as the program's own text, UTF-8 on every system: a narrow
// path.string() would be in the ANSI code page on Windows and lose every
// character outside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A path as UTF-8 text, for messages and for name tests.
inline std::string path_text(const std::filesystem::path& path) {
  auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// A UTF-8 file name or relative path as a path.
inline std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
