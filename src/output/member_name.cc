#include "output/member_name.h"

#include <vector>

namespace {

// The byte length of the path's first character (UTF-8).
std::size_t first_character_length(std::string_view path) {
  std::size_t length = 1;
  while (length < path.size() && (static_cast<unsigned char>(path[length]) & 0xC0) == 0x80) ++length;
  return length;
}

// The length of a drive designation ("C:") at the start of `path`, or 0.
// The second character, not the second byte, is the colon: the first may be
// multi-byte.
std::size_t drive_designation_length(std::string_view path) {
  if (path.empty()) return 0;
  const std::size_t second = first_character_length(path);
  return second < path.size() && path[second] == ':' ? second + 1 : 0;
}

// What follows a drive designation or a network-share prefix; a share
// prefix without anything behind it leaves nothing.
std::string_view strip_root_designation(std::string_view path) {
  if (const std::size_t drive = drive_designation_length(path)) return path.substr(drive);
  if (!path.starts_with("//")) return path;
  const std::size_t after_server = path.find('/', 2);
  if (after_server == std::string_view::npos) return {};
  const std::size_t after_share = path.find('/', after_server + 1);
  if (after_share == std::string_view::npos) return {};
  return path.substr(after_share);
}

std::vector<std::string_view> kept_segments(std::string_view rest) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view segment = rest.substr(start, end - start);
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!segment.empty() && segment != ".") {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  return kept;
}

std::string joined_segments(std::string_view rest) {
  std::string name;
  for (const std::string_view segment : kept_segments(rest)) {
    if (!name.empty()) name += '/';
    name += segment;
  }
  return name;
}

}  // namespace

std::string normalise_member_name(std::string_view member_path) {
  std::string name = joined_segments(strip_root_designation(member_path));
  // Cleaning the segments can bring a drive designation to the front
  // ("/C:/x", "a/../C:/x"), and so can removing one ("D:C:/x"): the result
  // itself is tested until none is left, each round shortening it.
  while (const std::size_t drive = drive_designation_length(name)) {
    name = joined_segments(std::string_view(name).substr(drive));
  }
  return name.empty() ? "." : name;
}
