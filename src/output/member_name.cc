#include "output/member_name.h"

#include <vector>

namespace {

// What follows a drive designation or a network-share prefix; a share
// prefix without anything behind it leaves nothing.
std::string_view strip_root_designation(std::string_view path) {
  // The second character, not the second byte: the first may be multi-byte.
  std::size_t second = 1;
  while (second < path.size() && (static_cast<unsigned char>(path[second]) & 0xC0) == 0x80) ++second;
  if (second < path.size() && path[second] == ':') return path.substr(second + 1);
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

}  // namespace

std::string normalise_member_name(std::string_view member_path) {
  std::string name;
  for (const std::string_view segment : kept_segments(strip_root_designation(member_path))) {
    if (!name.empty()) name += '/';
    name += segment;
  }
  return name.empty() ? "." : name;
}
