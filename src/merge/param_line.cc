#include "merge/param_line.h"

#include "common/utf8.h"

bool is_script_whitespace(char32_t cp) {
  if ((cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20)) return true;
  if (cp == 0x85 || cp == 0xA0 || cp == 0x1680) return true;
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  return cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {

// Moves `pos` past any script whitespace. An ASCII byte is a character of
// its own, so nearly every character of a script needs no decoding.
void skip_whitespace(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!is_script_whitespace(byte)) return;
      ++pos;
      continue;
    }
    std::size_t next = pos;
    if (!is_script_whitespace(next_code_point(text, next))) return;
    pos = next;
  }
}

// Moves `pos` past `expected` when the text continues with it.
bool skip_literal(std::string_view text, std::size_t& pos, std::string_view expected) {
  if (!text.substr(pos).starts_with(expected)) return false;
  pos += expected.size();
  return true;
}

// Position just after the last character of `text` that is not whitespace,
// found from the end so that a long line is not decoded whole.
std::size_t end_of_content(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const unsigned char last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_script_whitespace(last)) return end;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_script_whitespace(next_code_point(text, pos))) return end;
    end = start;
  }
  return 0;
}

}  // namespace

std::optional<std::string_view> param_key_view(std::string_view line) {
  std::size_t pos = 0;
  skip_whitespace(line, pos);
  if (!skip_literal(line, pos, "Param")) return std::nullopt;
  skip_whitespace(line, pos);
  if (!skip_literal(line, pos, "(")) return std::nullopt;
  skip_whitespace(line, pos);
  if (!skip_literal(line, pos, "\"")) return std::nullopt;
  // A double quote is one byte in UTF-8 and never part of another character.
  const std::size_t close = line.find('"', pos);
  if (close == std::string_view::npos || close == pos) return std::nullopt;
  return line.substr(pos, close - pos);
}

std::string_view trim_script_whitespace(std::string_view text) {
  std::size_t start = 0;
  skip_whitespace(text, start);
  const std::string_view rest = text.substr(start);
  return rest.substr(0, end_of_content(rest));
}

std::optional<std::string> get_param_key(std::string_view line) {
  const std::optional<std::string_view> key = param_key_view(line);
  if (!key) return std::nullopt;
  return std::string(*key);
}

namespace {

template <typename Map, typename Lines>
Map parameter_map(const Lines& lines) {
  Map params;
  // Nearly every line of a player-variables script is a parameter line.
  params.entries.reserve(lines.size());
  params.index.reserve(lines.size());
  for (const std::string_view line : lines) {
    if (const std::optional<std::string_view> key = param_key_view(line)) {
      store_param(params, *key, trim_script_whitespace(line));
    }
  }
  return params;
}

}  // namespace

ParamMap parse_params(const std::vector<std::string>& lines) { return parameter_map<ParamMap>(lines); }

ParamViews parse_param_views(std::span<const std::string_view> lines) { return parameter_map<ParamViews>(lines); }
