#include "intake/working_copy_names.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform.h"
#include "folders.h"
#include "support/temp_dir.h"

namespace {

class WorkingCopyNaming : public testing::Test {
 protected:
  void SetUp() override { init_folders(base_.path()); }

  std::string additional(const std::string& source, const std::string& member_path) {
    const std::filesystem::path path = additional_copy_path(names_, source, member_path);
    EXPECT_EQ(path.parent_path(), TEMP_DIR);
    return path_text(path.filename());
  }
  std::string player_vars(const std::string& source) {
    const std::filesystem::path path = player_vars_copy_path(names_, source);
    EXPECT_EQ(path.parent_path(), TEMP_DIR);
    return path_text(path.filename());
  }

  TempDir base_;
  WorkingCopyNames names_;
};

TEST_F(WorkingCopyNaming, FirstCopyKeepsTheRulesNameAndLaterOnesAreNumbered) {
  EXPECT_EQ(additional("MyMod.zip", "textures/ui/logo.dds"), "MyMod.zip_logo.dds");
  EXPECT_EQ(additional("MyMod.zip", "other/logo.dds"), "MyMod.zip_logo.dds~2");
  EXPECT_EQ(additional("MyMod.zip", "logo.dds"), "MyMod.zip_logo.dds~3");
  // A later rule name that equals a numbered one is numbered in turn.
  EXPECT_EQ(additional("MyMod.zip", "logo.dds~2"), "MyMod.zip_logo.dds~2~2");
  EXPECT_EQ(additional("MyMod.zip", "plain.txt"), "MyMod.zip_plain.txt");
}

TEST_F(WorkingCopyNaming, PlayerVariablesCopiesOfOneSourceShareTheirName) {
  EXPECT_EQ(player_vars("MyMod.zip"), "MyMod.zip.PLAYER_VARS.scr");
  EXPECT_EQ(player_vars("MyMod.zip"), "MyMod.zip.PLAYER_VARS.scr");
  EXPECT_EQ(player_vars("player_variables.scr"), "player_variables.scr.PLAYER_VARS.scr");
}

TEST_F(WorkingCopyNaming, PlayerVariablesAndAdditionalCopiesNeverShareAName) {
  // An additional copy that the rule names like a player-variables copy...
  EXPECT_EQ(additional("p.zip", "q.zip.PLAYER_VARS.scr"), "p.zip_q.zip.PLAYER_VARS.scr");
  // ...keeps it; the player-variables copy of the item with that name moves aside.
  EXPECT_EQ(player_vars("p.zip_q.zip"), "p.zip_q.zip~2.PLAYER_VARS.scr");
  EXPECT_EQ(player_vars("p.zip_q.zip"), "p.zip_q.zip~2.PLAYER_VARS.scr");
  // The other way round, the numbered additional copy no longer ends with
  // the marker.
  EXPECT_EQ(player_vars("r.zip_s.zip"), "r.zip_s.zip.PLAYER_VARS.scr");
  const std::string moved = additional("r.zip", "s.zip.PLAYER_VARS.scr");
  EXPECT_EQ(moved, "r.zip_s.zip.PLAYER_VARS.scr~2");
  EXPECT_FALSE(moved.ends_with(PLAYER_VARS_MARKER));
}

// The program's own folders lie in the working folder under names the rule
// never hands a copy, whatever the sources and members are called; a name
// a copy could take is refused.
TEST_F(WorkingCopyNaming, TheProgramsOwnFoldersTakeNamesNoCopyCanHave) {
  const std::vector<std::string> own = {"staging", "packed"};
  for (const std::string& name : own) EXPECT_EQ(own_folder_path(name), TEMP_DIR / name);
  for (const std::string& source : {"staging", "packed", "STAGING"}) {
    for (const std::string& member : {"staging", "packed", "a/staging", ""}) {
      const std::string copy = additional(source, member);
      for (const std::string& name : own) EXPECT_NE(platform::file_name_key(copy), platform::file_name_key(name));
    }
    const std::string script = player_vars(source);
    for (const std::string& name : own) EXPECT_NE(platform::file_name_key(script), platform::file_name_key(name));
  }
  for (const char* refused : {"a_b", "x.PLAYER_VARS.scr", "x.player_vars.scr", "", ".", "..", "a/b", "a\\b"}) {
    EXPECT_THROW(own_folder_path(refused), std::logic_error) << refused;
  }
}

TEST_F(WorkingCopyNaming, LastComponentIsTheTextAfterTheLastSlash) {
  EXPECT_EQ(last_component("a/b/c.txt"), "c.txt");
  EXPECT_EQ(last_component("c.txt"), "c.txt");
  EXPECT_EQ(last_component("../../evil.txt"), "evil.txt");
  EXPECT_EQ(last_component("dir/"), "");
}

}  // namespace
