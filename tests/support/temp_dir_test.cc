/*
 * Checks the temporary-folder helpers on the real file system: repeated calls must give distinct,
 * empty folders, and a TempDir must take its content with it.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

#include "common/path_text.h"

namespace {

TEST(FreshFolder, EveryCallMakesANewEmptyFolderNamedWithThePrefix) {
  std::set<std::filesystem::path> made;
  for (int i = 0; i < 50; ++i) {
    const std::filesystem::path folder = make_fresh_folder("mod_merger_fresh.");
    EXPECT_TRUE(made.insert(folder).second) << path_text(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(path_text(folder.filename()).starts_with("mod_merger_fresh.")) << path_text(folder);
    // Through a child name, which evens out a trailing separator.
    EXPECT_EQ(folder.parent_path(), (std::filesystem::temp_directory_path() / "x").parent_path());
  }
  // make_fresh_folder leaves removal to its caller; plain remove is enough because nothing was put
  // inside.
  for (const std::filesystem::path& folder : made) std::filesystem::remove(folder);
}

TEST(FreshFolder, TempDirGoesAwayWithItsContent) {
  std::filesystem::path kept;
  {
    TempDir dir;
    // A copy, since path() refers into dir, which is destroyed before the last check.
    kept = dir.path();
    write_file(dir.path() / "a" / "b.txt", "x");
    EXPECT_TRUE(std::filesystem::exists(kept / "a" / "b.txt"));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
