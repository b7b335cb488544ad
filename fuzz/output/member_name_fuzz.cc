// The output-name cleaning. Its input is a member path as the program makes
// one: decoded text with every backslash turned into a slash. The output
// name is never empty and holds no ".." or empty segment, no "." segment
// unless it is "." alone, no backslash, no leading slash and no leading
// drive designation; cleaning it again changes nothing; and a path that
// needs no cleaning comes out unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "output/member_name.h"
#include "property.h"
#include "reference_utf8.h"

namespace {

std::vector<std::string_view> segments(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// True when the second character is a colon, as in "C:".
bool has_drive_designation(std::string_view name) {
  const std::u32string cps = reference_code_points(name);
  return cps.size() >= 2 && cps[1] == U':';
}

// A path of plain segments joined by single slashes, which the cleaning
// leaves as it is.
bool needs_no_cleaning(std::string_view path) {
  const std::vector<std::string_view> parts = segments(path);
  const auto plain = [](std::string_view s) { return !s.empty() && s != "." && s != ".."; };
  return !has_drive_designation(path) && std::all_of(parts.begin(), parts.end(), plain);
}

void check_output_name(std::string_view path, const std::string& name) {
  const std::string detail = shown(path) + " gave " + shown(name);
  require(!name.empty(), "an output name is never empty", [&] { return detail; });
  require(reference_is_utf8(name), "an output name is valid UTF-8", [&] { return detail; });
  require(name.find('\\') == std::string::npos, "an output name holds no backslash", [&] { return detail; });
  require(name.front() != '/', "an output name has no leading slash", [&] { return detail; });
  require(!has_drive_designation(name), "an output name has no leading drive designation", [&] { return detail; });
  if (name == ".") return;
  for (const std::string_view segment : segments(name)) {
    require(!segment.empty(), "an output name has no empty segment", [&] { return detail; });
    require(segment != "." && segment != "..", "an output name has no \".\" or \"..\" segment", [&] { return detail; });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::string name = normalise_member_name(path);
  check_output_name(path, name);
  require(normalise_member_name(name) == name, "cleaning an output name again changes nothing",
          [&] { return shown(path) + " gave " + shown(name); });
  if (needs_no_cleaning(path)) {
    require(name == path, "a path that needs no cleaning stays unchanged",
            [&] { return shown(path) + " gave " + shown(name); });
  }
  return 0;
}
