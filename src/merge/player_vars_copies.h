// The player-variables copies that mod collection leaves in the working
// folder, and how they are read back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The entries of `folder` whose names end with PLAYER_VARS_MARKER (case
// counts), in the order the file system lists them.
std::vector<std::filesystem::path> list_player_vars_copies(const std::filesystem::path& folder);

// The copy's text decoded as UTF-8 (ill-formed bytes dropped), split at LF,
// CR LF and lone CR; the lines carry no terminator. Throws, naming the file,
// when it cannot be read.
std::vector<std::string> read_copy_lines(const std::filesystem::path& copy);

// Splits `text` at LF, CR LF and lone CR only.
std::vector<std::string> split_copy_text(std::string_view text);

// The name a copy is credited under: `file_name` with every occurrence of
// PLAYER_VARS_MARKER removed, left to right.
std::string source_display_name(std::string_view file_name);
