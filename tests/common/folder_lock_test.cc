// The hold on a folder: one at a time per folder, even within one process,
// gone with its object, and nothing of it left in the folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Both folders exist before a hold is tried, and only the first gets a file, so the listings at
// the end can show that nothing was added to either.
TEST(FolderLock, OneHoldAtATimeOnAFolderAndNoneLeftBehind) {
  TempDir top;
  const fs::path folder = top.path() / "game", other = top.path() / "another game";
  platform::create_directories(folder);
  platform::create_directories(other);
  write_file(folder / "file.txt", "what the folder holds");
  {
    // Kept in a named object for the whole block, since a temporary would let go at the end of its
    // statement and the second try would then succeed.
    const std::optional<platform::FolderLock> held = platform::FolderLock::try_take(folder);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(platform::FolderLock::try_take(folder).has_value()) << "a second hold on the same folder";
    EXPECT_TRUE(platform::FolderLock::try_take(other).has_value()) << "a hold on another folder";
  }
  EXPECT_TRUE(platform::FolderLock::try_take(folder).has_value()) << "the hold outlived its object";
  // An exact comparison: one extra entry, such as a lock file, would fail it.
  EXPECT_EQ(platform::list_folder(folder), std::vector<fs::path>{"file.txt"});
  EXPECT_TRUE(platform::list_folder(other).empty());
}

TEST(FolderLock, AFolderThatIsNotThereFailsNamingIt) {
  TempDir top;
  const fs::path missing = top.path() / "no such folder";
  try {
    platform::FolderLock::try_take(missing);
    ADD_FAILURE() << "a missing folder was locked";
  } catch (const platform::FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path_text(missing)), std::string::npos) << e.what();
    // Comparing with std::errc goes through the portable error condition, so the system's own code
    // may differ between platforms.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
  }
}

}  // namespace
