// The parameter-line functions on the lines of decoded text, split both
// ways the program splits. Each line's key and its trimmed text are checked
// against a reading of the line rule written here on code points, and the
// map of all lines against one gathered from those readings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base_script.h"
#include "common/utf8.h"
#include "merge/param_line.h"
#include "merge/player_vars_copies.h"
#include "property.h"
#include "reference_utf8.h"

namespace {

// The 29 characters of the script's whitespace.
constexpr char32_t SCRIPT_WHITESPACE[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                          0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                          0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                          0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_whitespace(char32_t cp) {
  return std::find(std::begin(SCRIPT_WHITESPACE), std::end(SCRIPT_WHITESPACE), cp) != std::end(SCRIPT_WHITESPACE);
}

std::size_t skip_whitespace(const std::u32string& cps, std::size_t i) {
  while (i < cps.size() && is_whitespace(cps[i])) ++i;
  return i;
}

// The key of a parameter line by the rule, or nothing.
std::optional<std::string> expected_key(const std::u32string& cps) {
  std::size_t i = skip_whitespace(cps, 0);
  if (cps.compare(i, 5, U"Param") != 0) return std::nullopt;
  i = skip_whitespace(cps, i + 5);
  if (i == cps.size() || cps[i] != U'(') return std::nullopt;
  i = skip_whitespace(cps, i + 1);
  if (i == cps.size() || cps[i] != U'"') return std::nullopt;
  const std::size_t close = cps.find(U'"', i + 1);
  if (close == std::u32string::npos || close == i + 1) return std::nullopt;
  return reference_encode(std::u32string_view(cps).substr(i + 1, close - i - 1));
}

std::string expected_trim(const std::u32string& cps) {
  std::size_t begin = skip_whitespace(cps, 0), end = cps.size();
  while (end > begin && is_whitespace(cps[end - 1])) --end;
  return reference_encode(std::u32string_view(cps).substr(begin, end - begin));
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Checks one line; adds its entry to `expected` when it is a parameter line.
void check_line(const std::string& line, Entries& expected) {
  const std::u32string cps = reference_code_points(line);
  const std::optional<std::string> key = get_param_key(line);
  require(key == expected_key(cps), "get_param_key follows the line rule",
          [&] { return shown(line) + " gave " + (key ? shown(*key) : "nothing"); });
  const std::string_view trimmed = trim_script_whitespace(line);
  require(trimmed == expected_trim(cps), "trimming removes the script whitespace at both ends",
          [&] { return shown(line); });
  require(trimmed.empty() ||
              (trimmed.data() >= line.data() && trimmed.data() + trimmed.size() <= line.data() + line.size()),
          "the trimmed text is a view into the line", [&] { return shown(line); });
  if (!key) return;
  const auto same_key = [&](const auto& entry) { return entry.first == *key; };
  const auto it = std::find_if(expected.begin(), expected.end(), same_key);
  if (it == expected.end()) {
    expected.emplace_back(*key, std::string(trimmed));
  } else {
    it->second = std::string(trimmed);
  }
}

void check_lines(const std::vector<std::string>& lines) {
  Entries expected;
  for (const std::string& line : lines) check_line(line, expected);
  const ParamMap params = parse_params(lines);
  require(params.entries == expected,
          "parse_params holds each key once, at its first line, with its last line's text");
  for (const auto& entry : expected) {
    const std::string* found = find_param(params, entry.first);
    require(found && *found == entry.second, "find_param finds every key with its value",
            [&] { return shown(entry.first); });
  }
  const std::vector<std::string_view> line_views(lines.begin(), lines.end());
  Entries views;
  for (const auto& [key, value] : parse_param_views(line_views).entries) views.emplace_back(key, value);
  require(views == expected, "parse_param_views gives the same map as parse_params");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Lines reach these functions as decoded text: with their terminators from
  // the base script, without them from a mod's copy.
  const std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  check_lines(split_base_script(text));
  const std::vector<std::string_view> copy_lines = split_copy_text(text);
  check_lines(std::vector<std::string>(copy_lines.begin(), copy_lines.end()));
  return 0;
}
