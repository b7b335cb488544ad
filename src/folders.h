// Where everything lives: the four folders beside the executable and the
// fixed file and member names.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "common/platform.h"

// Set once by init_folders() when the program starts, never changed after.
inline std::filesystem::path BASE_DIR;       // the executable's folder
inline std::filesystem::path BASE_FILE_DIR;  // the game's data0.pak goes here
inline std::filesystem::path MODS_DIR;       // the mod items go here
inline std::filesystem::path TEMP_DIR;       // the working folder of one run
inline std::filesystem::path ARCHIVE_DIR;    // data3.pak comes out here

inline constexpr std::string_view BASE_PAK_FILENAME = "data0.pak";
inline constexpr std::string_view BASE_FILENAME_IN_PAK = "scripts/player/player_variables.scr";
inline constexpr std::string_view FINAL_PLAYER_VARS_PATH = "scripts/player/player_variables.scr";
inline constexpr std::string_view FINAL_ARCHIVE_NAME = "data3.pak";
inline constexpr std::string_view PLAYER_VARS_MARKER = ".PLAYER_VARS.scr";

// Sets BASE_DIR to `base_dir` and the folders from it.
void init_folders(const std::filesystem::path& base_dir);

// Takes the run's hold on BASE_DIR, which keeps every other run of the
// program out of the four folders while it lives. Throws, saying so, when
// another run holds it.
platform::FolderLock lock_folders();

// Makes sure the two input folders and the output folder exist, saying so.
void setup_directories();

// Removes the working folder if anything stands there, saying so. Throws when
// it cannot be removed.
void cleanup();

// The player-variables copies in `folder` (the working folder): the entries
// whose names end with PLAYER_VARS_MARKER, letter case counting, in the order
// the file system lists them. Only the names decide, whatever made them.
std::vector<std::filesystem::path> list_player_vars_copies(const std::filesystem::path& folder);
