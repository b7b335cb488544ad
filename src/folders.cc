/*
 * Fixes the paths of one run and looks after the folders they name. The functions share the global
 * paths, which are empty until init_folders() fills them, so it must run before the lock, setup
 * and cleanup. Only list_player_vars_copies() takes its folder as an argument.
 */
#include "folders.h"

#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/console.h"
#include "common/path_text.h"
#include "common/platform_files.h"

void init_folders(const std::filesystem::path& base_dir) {
  BASE_DIR = base_dir;
  BASE_FILE_DIR = base_dir / "01_Original_Game_File";
  MODS_DIR = base_dir / "02_Put_Mods_Here";
  TEMP_DIR = base_dir / "_temp_extracted_files";
  ARCHIVE_DIR = base_dir / "OUTPUT_Merged_Mod";
}

platform::FolderLock lock_folders() {
  std::optional<platform::FolderLock> lock = platform::FolderLock::try_take(BASE_DIR);
  if (!lock) {
    throw std::runtime_error("another run of the program is using the folder '" + path_text(BASE_DIR) +
                             "'; finish or close that run first");
  }
  // `*lock` is an lvalue, so without the move this would ask for a copy of the hold instead of
  // passing it on.
  return std::move(*lock);
}

void setup_directories() {
  print_line("--- Checking and creating folder structure ---");
  // TEMP_DIR is left out: it is cleanup()'s to remove, not a folder that stays.
  for (const auto* folder : {&BASE_FILE_DIR, &MODS_DIR, &ARCHIVE_DIR}) {
    platform::create_directories(*folder);
    print_line("Folder '" + path_text(folder->filename()) + "' is ready.");
  }
}

void cleanup() {
  std::error_code ignored;
  if (!std::filesystem::exists(platform::symlink_status(TEMP_DIR, ignored))) return;
  print_line("\n--- Cleaning up temporary files ---");
  // The status is that of the entry itself, so a link at TEMP_DIR throws here even when it leads
  // to a folder.
  if (!std::filesystem::is_directory(platform::symlink_status(TEMP_DIR))) {
    throw std::filesystem::filesystem_error("the working folder is not a folder", TEMP_DIR,
                                            std::make_error_code(std::errc::not_a_directory));
  }
  flush_output();  // removing many copies takes a while
  platform::remove_all(TEMP_DIR);
  print_line("Temporary folder deleted.");
}

std::vector<std::filesystem::path> list_player_vars_copies(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> copies = platform::list_folder_ending_with(folder, PLAYER_VARS_MARKER);
  // The listing gives bare names; joining in place keeps its order.
  for (std::filesystem::path& copy : copies) copy = folder / copy;
  return copies;
}
