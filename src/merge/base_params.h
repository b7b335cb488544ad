// The base script's parameters, held for comparing every mod's
// player-variables copy with them.
//
// A copy is nearly always the base with a few lines changed. So the lines it
// shares with the base at its start and its end are not parsed: only the keys
// that the lines in between name, on either side, are looked at, each by its
// last line in the copy. Lines are compared without their terminators, which
// are whitespace to a parameter line.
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
