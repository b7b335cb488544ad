#include "merge/player_vars_copies.h"

#include <algorithm>

#include "common/byte_source.h"
#include "common/platform.h"
#include "common/types.h"
#include "common/utf8.h"
#include "folders.h"

namespace {

// The whole copy: a script is small, and it is split into lines at once.
// Failures carry the system's cause and name the file.
std::string read_bytes(const std::filesystem::path& file) {
  const platform::InputFile in(file);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(in.size()));
  read_in_chunks(in, [&bytes](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

}  // namespace

// A line ends at the first LF or CR. LF is looked for first, at one search
// per line, and CR only before it: most scripts hold no CR, or one right
// before each LF.
std::vector<std::string_view> split_copy_text(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    end = std::min(end, text.substr(0, end).find('\r', start));
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return lines;
}

std::string read_copy_text(const std::filesystem::path& copy) { return decode_utf8_lossy(read_bytes(copy)); }

std::string source_display_name(std::string_view file_name) {
  std::string name;
  std::size_t pos = 0;
  for (std::size_t found; (found = file_name.find(PLAYER_VARS_MARKER, pos)) != std::string_view::npos;) {
    name.append(file_name.substr(pos, found - pos));
    pos = found + PLAYER_VARS_MARKER.size();
  }
  name.append(file_name.substr(pos));
  return name;
}
