/*
 * Ties a directory's lifetime to an object: the constructor makes it, and an explicit removal or
 * else the destructor deletes it.
 */
#include "intake/staging_folder.h"

#include <string>
#include <system_error>

#include "common/platform_files.h"

StagingFolder::StagingFolder(const std::filesystem::path& working_folder) : path_(working_folder / "staging") {
  platform::create_directory(path_);
}

StagingFolder::~StagingFolder() {
  if (removed_) return;
  std::error_code ignored;
  platform::remove_all(path_, ignored);
}

void StagingFolder::remove() {
  platform::remove_all(path_);
  // Reached only when the removal succeeded; after a throw the destructor tries again.
  removed_ = true;
}

std::filesystem::path StagingFolder::item_stem(std::size_t number) const { return path_ / std::to_string(number); }
