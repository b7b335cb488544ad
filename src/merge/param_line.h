// Which script lines set a parameter, and which parameter each one names.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"

// The whitespace of the script format: U+0009 to U+000D, U+001C to U+001F,
// U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. U+FEFF, U+200B, U+180E and U+2060 are not among them.
bool is_script_whitespace(char32_t cp);

// `text` (valid UTF-8) without the script whitespace at either end.
std::string_view trim_script_whitespace(std::string_view text);

// The key of a parameter line, verbatim: the line starts with optional
// whitespace, `Param`, optional whitespace, `(`, optional whitespace and a
// double quote, then one or more characters up to the next double quote.
// Nothing after that quote is looked at. Nothing for any other line. For
// tests and fuzz targets; the program uses param_key_view().
std::optional<std::string> get_param_key(std::string_view line);

// The same key as a view into `line`.
std::optional<std::string_view> param_key_view(std::string_view line);

// The parameter lines of `lines`, trimmed, by key: each key at the position
// of its first line, holding the text of its last. For tests and fuzz
// targets; the program parses views (merge/base_params.h).
ParamMap parse_params(const std::vector<std::string>& lines);

// The same map as views into `lines`, for callers that only compare.
ParamViews parse_param_views(std::span<const std::string_view> lines);
