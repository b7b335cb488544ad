// Small text rules shared by the steps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether `name` ends with / contains `pattern`, ignoring letter case as the
// Unicode lower-case mapping does; `pattern` is ASCII lower case, such as
// ".zip" or "player_variables".
bool ends_with_ignoring_case(std::string_view name, std::string_view pattern);
bool contains_ignoring_case(std::string_view name, std::string_view pattern);

// `text` with every backslash turned into a slash: how a ZIP entry's stored
// name becomes its listed name, and a listed name its member path.
std::string with_forward_slashes(std::string text);

// The line terminators of the game's scripts, the base script's split and
// the merged script's line ends both read by this one rule: LF, VT, FF, CR,
// U+001C to U+001E, U+0085, U+2028 and U+2029 (as their UTF-8 bytes), and
// CR LF as one terminator. The player-variables copies are split by a
// narrower rule of their own (merge/player_vars_copies.h).

// The length in bytes of the line terminator that begins at `pos` (less
// than text.size()), CR LF counting as one; 0 when none begins there.
std::size_t line_terminator_at(std::string_view text, std::size_t pos);

// Where the first line terminator at or after `pos` begins, and its length:
// {text.size(), 0} when there is none.
struct LineEnd {
  std::size_t at;
  std::size_t length;
};
LineEnd next_line_terminator(std::string_view text, std::size_t pos);

// Whether `line` ends with a line terminator.
bool ends_with_line_terminator(std::string_view line);
