// How the player-variables copies that mod collection leaves in the working
// folder are read back (folders.h lists them).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The copy's text decoded as UTF-8 (ill-formed bytes dropped). Throws,
// naming the file, when it cannot be read.
std::string read_copy_text(const std::filesystem::path& copy);

// Splits `text` at LF, CR LF and lone CR only; the lines are views into
// `text` and carry no terminator.
std::vector<std::string_view> split_copy_text(std::string_view text);

// The name a copy is credited under: `file_name` with every occurrence of
// PLAYER_VARS_MARKER removed, left to right.
std::string source_display_name(std::string_view file_name);
