// Both line splittings of decoded text. The base script's: the lines join
// back to the text, none is empty, each ends with exactly one terminator of
// the ten (CR LF counting as one) except a last line without any, and a CR
// LF pair is never split. The player-variables copies': the lines hold no
// CR or LF, and putting back between them the LF, CR LF or lone CR that the
// text holds there gives the text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base_script.h"
#include "common/utf8.h"
#include "merge/player_vars_copies.h"
#include "property.h"
#include "reference_utf8.h"

namespace {

bool is_terminator(char32_t cp) {
  switch (cp) {
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\x1C':
    case U'\x1D':
    case U'\x1E':
    case U'\u0085':
    case U'\u2028':
    case U'\u2029':
      return true;
    default:
      return false;
  }
}

// Characters of `line` before its terminator, which all must be none.
std::size_t body_length(const std::u32string& line) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == U"\r\n") return line.size() - 2;
  if (!line.empty() && is_terminator(line.back())) return line.size() - 1;
  return line.size();
}

void check_base_line(const std::u32string& line, bool last) {
  require(!line.empty(), "no base-script line is empty");
  const std::size_t body = body_length(line);
  for (std::size_t i = 0; i < body; ++i) {
    require(!is_terminator(line[i]), "a base-script line ends at its first terminator");
  }
  require(last || body < line.size(), "every base-script line but the last ends with a terminator");
}

void check_base_split(const std::string& text) {
  const std::vector<std::string> lines = split_base_script(text);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    joined += lines[i];
    check_base_line(reference_code_points(lines[i]), i + 1 == lines.size());
    const bool cr_then_lf = lines[i].ends_with('\r') && i + 1 < lines.size() && lines[i + 1].starts_with('\n');
    require(!cr_then_lf, "CR LF is one boundary", [&] { return shown(text); });
  }
  require(joined == text, "base-script lines join back to the text", [&] { return shown(text); });
}

// Length of the copy-line terminator at `pos`, or 0.
std::size_t copy_terminator_at(std::string_view text, std::size_t pos) {
  if (text.substr(pos).starts_with("\r\n")) return 2;
  return pos < text.size() && (text[pos] == '\r' || text[pos] == '\n') ? 1 : 0;
}

void check_copy_split(std::string_view text) {
  const std::vector<std::string_view> lines = split_copy_text(text);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    require(lines[i].find_first_of("\r\n") == std::string_view::npos, "copy lines hold no CR or LF",
            [&] { return shown(text); });
    require(text.substr(pos).starts_with(lines[i]), "copy lines stand in the text in order",
            [&] { return shown(text); });
    pos += lines[i].size();
    const std::size_t terminator = copy_terminator_at(text, pos);
    require(terminator > 0 || (i + 1 == lines.size() && pos == text.size() && !lines[i].empty()),
            "copy lines end at LF, CR LF or a lone CR, except a last non-empty line", [&] { return shown(text); });
    pos += terminator;
  }
  require(pos == text.size(), "copy lines and their terminators give back the whole text", [&] { return shown(text); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both splittings work on decoded text, as the program gives them.
  const std::string text = decode_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  check_base_split(text);
  check_copy_split(text);
  return 0;
}
