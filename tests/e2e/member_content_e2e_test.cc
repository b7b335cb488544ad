// What of a mod's members reaches data3.pak, through the real program: a
// symbolic link as its target path whichever archive holds it, a 7z member
// held to the size its archive declares (and one that declares a size near
// 2^64), and names that would lead to another drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/path_text.h"
#include "support/console_texts.h"
#include "support/in_listing_order.h"
#include "support/program_runner.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string BASE = "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";

class MemberContent : public testing::Test {
 protected:
  ProgramFolder program;

  MemberContent() {
    write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}}));
    // The host's archivers write into it, so it must exist for them.
    fs::create_directories(program.mods_dir());
  }
  fs::path archive() const { return program.output_dir() / "data3.pak"; }
  // A loose copy of the base script, so a run has a script to compare while
  // the archive under test brings only additional files.
  void add_unchanged_loose_script() { write_file(program.mods_dir() / "player_variables.scr", BASE); }
  // Step 1 for the loose script and `item` (whose lines are given), in the
  // order the mods folder lists them.
  std::string step1_with_loose_script(const std::string& item, const std::string& item_lines) const {
    std::string text = STEP1;
    for (const std::string& lines : in_listing_order(listing_order(program.mods_dir()),
                                                     {{"player_variables.scr", processing("player_variables.scr")},
                                                      {item, processing(item) + item_lines}})) {
      text += lines;
    }
    return text;
  }
};

// A link stored as a link by the host's archivers, in either kind of mod
// archive, reaches data3.pak as a file whose content is the target path.
struct LinkCase {
  const char* label;
  const char* item;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

class LinkInMod : public MemberContent, public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkInMod, ReachesTheContainerWithItsTargetAsContent) {
  const std::string item = GetParam().item;
  const std::string target = "../shared/Größe ü.dds";
  TempDir staging;
  make_host_links(staging.path(), {{"textures/hero.dds", target}});
  if (item.ends_with(".7z")) {
    pack_7z_from_folder(staging.path(), program.mods_dir() / item);
  } else {
    pack_zip_from_folder(staging.path(), program.mods_dir() / item);
  }
  add_unchanged_loose_script();

  const RunResult run = run_program(program.exe());
  EXPECT_EQ(run.out, FOLDER_CHECK + step1_with_loose_script(item, FALLBACK + additional("textures/hero.dds")) +
                         STEP2 + NO_PARAMETER_CHANGE + STEP3 + auto_added("textures/hero.dds", item) +
                         step4_head(archive()) + added_to_archive("textures/hero.dds") + success(archive()) +
                         CLEANUP + FINAL_WAIT);
  EXPECT_EQ(run.exit_code, 0);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[1].name, "textures/hero.dds");
  EXPECT_EQ(walked.members[1].content, target);
}

INSTANTIATE_TEST_SUITE_P(Archives, LinkInMod,
                         testing::Values(LinkCase{"SevenZip", "LinkMod.7z"}, LinkCase{"Zip", "LinkMod.zip"}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.label); });

// A stored 7z member of ten bytes whose header declares another size: the
// data ends short of a larger size, and a smaller one leaves bytes over
// that its CRC covers. Either fails the item with its error line; nothing of
// the member reaches data3.pak.
struct DeclaredSizeCase {
  const char* label;
  std::uint8_t declared;
};

void PrintTo(const DeclaredSizeCase& c, std::ostream* out) { *out << c.label; }

class DeclaredSize : public MemberContent, public testing::WithParamInterface<DeclaredSizeCase> {};

TEST_P(DeclaredSize, ThatDisagreesWithTheDataFailsTheItem) {
  const std::string item = "Sized.7z";
  const fs::path item_path = program.mods_dir() / item;
  make_7z(item_path, {{"hero.dds", "0123456789"}}, "-m0=copy -mhc=off");
  declare_7z_member_size(item_path, 10, GetParam().declared);
  add_unchanged_loose_script();

  const RunResult run = run_program(program.exe());
  // The cause after the reader's own words is libarchive's.
  const std::string error_head =
      item_error_head(item) + "cannot read 'hero.dds' from 7z archive '" + path_text(item_path) + "': ";
  const std::size_t error_at = run.out.find(error_head);
  ASSERT_NE(error_at, std::string::npos) << run.out;
  const std::size_t error_end = run.out.find(".\n", error_at + error_head.size());
  ASSERT_NE(error_end, std::string::npos) << run.out;
  const std::string error_line = run.out.substr(error_at, error_end + 2 - error_at);
  EXPECT_EQ(run.out, FOLDER_CHECK + step1_with_loose_script(item, FALLBACK + error_line) + STEP2 +
                         NO_PARAMETER_CHANGE + STEP3 + NO_FILES + NOTHING_TO_APPLY + CLEANUP + FINAL_WAIT);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(fs::exists(archive()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeclaredSize,
                         testing::Values(DeclaredSizeCase{"LargerThanTheData", 12},
                                         DeclaredSizeCase{"SmallerThanTheData", 7}),
                         [](const testing::TestParamInfo<DeclaredSizeCase>& info) {
                           return std::string(info.param.label);
                         });

// A size near 2^64 in the header stops the 7z reader while it lists the
// archive: the item fails as one with damaged data, in words that say so.
TEST_F(MemberContent, A7zSizeNearTwoToTheSixtyFourFailsTheItemAsDamagedData) {
  const std::string item = "Huge.7z";
  const fs::path item_path = program.mods_dir() / item;
  make_7z(item_path, {{"hero.dds", "0123456789"}}, "-m0=copy -mhc=off");
  declare_7z_member_size(item_path, 10, ~0ULL - 1);
  add_unchanged_loose_script();

  const RunResult run = run_program(program.exe());
  const std::string error =
      item_error(item, "cannot read 7z archive '" + path_text(item_path) + "': damaged or truncated 7z data");
  EXPECT_EQ(run.out, FOLDER_CHECK + step1_with_loose_script(item, error) + STEP2 + NO_PARAMETER_CHANGE + STEP3 +
                         NO_FILES + NOTHING_TO_APPLY + CLEANUP + FINAL_WAIT);
  EXPECT_EQ(run.exit_code, 0);
}

// Members whose paths reach a drive designation only after another one, a
// slash or a climbing segment has gone: in data3.pak they stand under names
// without any drive, while the console shows the member paths as they are.
TEST_F(MemberContent, NamesThatReachADriveAreStoredWithoutIt) {
  // Ascending member-path order, which steps 3 and 4 follow.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../C:/c.txt", "c.txt"}, {"/C:/b.txt", "b.txt"}, {"D:C:/a.txt", "a.txt"}, {"a/../C:/d.txt", "d.txt"}};
  std::vector<ZipFixtureEntry> members = {{SCRIPT_MEMBER, BASE}};
  for (const auto& [path, name] : names) members.push_back({path, "content of " + name});
  write_file(program.mods_dir() / "Drive.zip", build_zip(members));

  const RunResult run = run_program(program.exe());
  std::string collected = processing("Drive.zip") + FALLBACK + extracted(SCRIPT_MEMBER);
  std::string resolved, archived;
  // The listing keeps the archive's order: the order of `members`.
  for (const auto& [path, name] : names) {
    collected += additional(path);
    resolved += auto_added(path, "Drive.zip");
    archived += added_to_archive(path);
  }
  EXPECT_EQ(run.out, FOLDER_CHECK + STEP1 + collected + STEP2 + NO_PARAMETER_CHANGE + STEP3 + resolved +
                         step4_head(archive()) + archived + success(archive()) + CLEANUP + FINAL_WAIT);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(walked.members[i + 1].name, names[i].second);
    EXPECT_EQ(walked.members[i + 1].content, "content of " + names[i].second);
  }
  std::string output;
  EXPECT_EQ(unzip_test(archive(), &output), 0) << output;
}

}  // namespace
