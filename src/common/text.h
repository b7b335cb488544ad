// Small text rules shared by the steps.
#pragma once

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
