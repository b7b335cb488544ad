/*
 * Creates a folder on construction, hands out numbered paths inside it, and deletes it through
 * remove() or, failing that, the destructor.
 */
#include "intake/staging_folder.h"

#include <string>
#include <system_error>

#include "common/platform_files.h"
#include "intake/working_copy_names.h"

StagingFolder::StagingFolder() : path_(own_folder_path("staging")) {
  platform::create_directory(path_);
}

StagingFolder::~StagingFolder() {
  if (removed_) return;
  try {
    std::error_code ignored;
    platform::remove_all(path_, ignored);
  } catch (...) {
    // left to the run's clean-up
  }
}

void StagingFolder::remove() {
  platform::remove_all(path_);
  // Reached only when the removal did not throw; after a failure the destructor tries again.
  removed_ = true;
}

// Only builds a path, ending in "12" for item 12; creates nothing.
std::filesystem::path StagingFolder::item_stem(std::size_t number) const { return path_ / std::to_string(number); }
