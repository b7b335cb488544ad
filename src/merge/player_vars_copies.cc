#include "merge/player_vars_copies.h"

#include <fstream>
#include <stdexcept>

#include "common/chunks.h"
#include "common/text.h"
#include "common/types.h"
#include "common/utf8.h"
#include "folders.h"

std::vector<std::filesystem::path> list_player_vars_copies(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (ends_with(path_text(entry.path().filename()), PLAYER_VARS_MARKER)) copies.push_back(entry.path());
  }
  return copies;
}

namespace {

std::string read_bytes(const std::filesystem::path& file) {
  const std::string name = "the player-variables copy '" + path_text(file) + "'";
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + name);
  try {
    // A read error (a folder in the copy's place, say) surfaces as an
    // exception from the stream buffer that does not name the file.
    std::string bytes;
    char buffer[READ_CHUNK_SIZE];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (!in.bad()) return bytes;
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot read " + name + ": " + e.what());
  }
  throw std::runtime_error("cannot read " + name);
}

}  // namespace

std::vector<std::string> split_copy_text(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != '\n' && text[pos] != '\r') continue;
    lines.emplace_back(text.substr(start, pos - start));
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    start = pos + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::string> read_copy_lines(const std::filesystem::path& copy) {
  return split_copy_text(decode_utf8_lossy(read_bytes(copy)));
}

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
