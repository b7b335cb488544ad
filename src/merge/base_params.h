// The base script's parameters, held for comparing every mod's
// player-variables copy with them.
//
// A mod's copy is nearly always the base script with a few lines changed.
// So the lines that a copy shares with the base at its start and at its end
// are not parsed: a key whose last line lies in the shared end has that
// line in both; a key that no line in between names has the same last line
// in both. Only the keys that the lines in between name, on either side,
// are looked at, each by its last line in the copy.
//
// A line's key and trimmed text depend only on its text, and a terminator
// is whitespace, so the base's lines are compared without the LF, CR LF or
// CR that ends them, the terminators a copy's lines are split at. That the
// base is split at more terminators (common/text.h) changes nothing: each
// side is compared as the lines it was split into.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"

class BaseParams {
 public:
  // Keeps views into `base` (lines as split_base_script gives them), which
  // must outlive it.
  explicit BaseParams(const ScriptLines& base);

  // The parameters of a copy, given as split_copy_text gives its lines,
  // whose trimmed last line the base lacks or holds otherwise: key and text,
  // each key once, in an order of their own.
  std::vector<std::pair<std::string, std::string>> changed_in(const std::vector<std::string_view>& copy) const;

 private:
  struct Span;  // the lines between the shared start and the shared end

  void add_line(std::size_t i, std::string_view line);
  Span lines_between(const std::vector<std::string_view>& copy) const;
  std::optional<std::string_view> copy_text(std::string_view key, const ParamViews& own, const Span& span) const;

  ParamViews params_;                      // views into the base's lines
  std::vector<std::string_view> lines_;    // each line without its LF, CR LF or CR
  std::vector<std::string_view> keys_;     // each line's key; empty for a line that sets none
  std::vector<std::size_t> earlier_;       // the line before with the same key, or NO_LINE
  std::vector<std::size_t> last_line_;     // per entry of params_: the key's last line
};
