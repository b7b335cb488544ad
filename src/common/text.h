// Small text tests shared by the steps.
#pragma once

#include <string_view>

bool ends_with(std::string_view text, std::string_view suffix);

// Whether `name`, under the Unicode lower-case mapping, ends with / contains
// `pattern`, an ASCII lower-case text such as ".zip" or "player_variables".
bool lowercase_ends_with(std::string_view name, std::string_view pattern);
bool lowercase_contains(std::string_view name, std::string_view pattern);
