/*
 * Runs apply_changes_and_archive() on a program folder in a temporary place and checks the
 * container it leaves and the console text it prints. The fixture points the folders there,
 * gathers output in out and err, and lends a pool of four workers. A test writes working copies
 * with copy(), passes the names it returns in a FinalOtherFiles, and reads data3.pak back with
 * walk_zip(), whose member 0 is the script, or with unzip_test(). The later tests cover clashing
 * output names, a missing copy, an interrupt and an output folder that cannot be made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "output/output_container.h"
#include "support/console_texts.h"
#include "support/ctrl_c.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"
#include "zip/writer.h"

namespace {

using namespace texts;

// A program folder in a temporary place, with the console captured.
class OutputContainerTest : public testing::Test {
 protected:
  TempDir dir;
  WorkerPool pool{4};
  // Declared before console, whose callbacks append to them through this: members are destroyed in
  // reverse order, so the strings outlive the callbacks.
  std::string out, err;
  ScopedConsole console{ConsoleIo{[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; },
                                  [] { return std::optional<std::string>(); }}};

  OutputContainerTest() {
    // Has to come first, since the two folders created next lie under the program folder it sets.
    init_folders(dir.path());
    std::filesystem::create_directories(TEMP_DIR);
    std::filesystem::create_directories(ARCHIVE_DIR);
  }
  // Writes a working copy; its name, as the registry keeps it.
  std::filesystem::path copy(const std::string& name, std::string_view bytes) {
    // The bytes go under TEMP_DIR but the bare name is returned, so a test can also name a copy
    // that was never written, as the one for b.txt further down.
    write_file(TEMP_DIR / name, bytes);
    return name;
  }
  std::filesystem::path archive() const { return ARCHIVE_DIR / "data3.pak"; }
};

TEST_F(OutputContainerTest, WritesScriptFirstThenFilesUnderNormalisedNames) {
  // Both this stray file and the earlier container must be gone afterwards: the listing at the end
  // expects data3.pak alone.
  write_file(ARCHIVE_DIR / "old notes.txt", "left by the user");
  write_file(archive(), "an earlier container");
  // The changed line ends in "\r\n" here but comes out with "\n", and the last line gains no line
  // ending: the script member is "Param(\"A\", 2);\n// end".
  const ScriptLines base{"Param(\"A\", 1);\r\n", "// end"};
  const FinalOtherFiles files{{"/ui//logo.dds", copy("m.zip_logo.dds", "logo")},
                              {"textes/d\xC3\xA9j\xC3\xA0.txt", copy("m.zip_d\xC3\xA9j\xC3\xA0.txt", "text")}};
  apply_changes_and_archive(base, {{"A", "Param(\"A\", 2);"}}, files, pool);

  // The console shows the path as it was given, "/ui//logo.dds", while the member is stored as
  // "ui/logo.dds".
  EXPECT_EQ(out, step4_head(archive()) + added_to_archive("/ui//logo.dds") +
                     added_to_archive("textes/d\xC3\xA9j\xC3\xA0.txt") + ARCHIVE_CREATED);
  EXPECT_EQ(err, "");
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 3u);
  EXPECT_EQ(walked.members[0].name, SCRIPT_MEMBER);
  EXPECT_EQ(walked.members[0].content, "Param(\"A\", 2);\n// end");
  EXPECT_EQ(walked.members[1].name, "ui/logo.dds");
  // Bit 11 (0x0800) marks a member name as UTF-8. The plain ASCII name goes without it; the one
  // with accented letters needs it.
  EXPECT_EQ(walked.members[1].flags, 0);
  EXPECT_EQ(walked.members[2].name, "textes/d\xC3\xA9j\xC3\xA0.txt");
  EXPECT_EQ(walked.members[2].flags, 0x0800);
  EXPECT_EQ(walked.members[2].content, "text");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(ARCHIVE_DIR)) left.push_back(path_text(entry.path().filename()));
  EXPECT_EQ(left, std::vector<std::string>{"data3.pak"});
  EXPECT_EQ(unzip_test(archive()), 0);
}

// The chosen copies go as soon as the container holds them, so that the
// clean-up finds only what was not written: the player-variables copies and
// the versions that lost their question.
TEST_F(OutputContainerTest, CopiesInTheContainerAreRemovedAndTheOthersLeft) {
  // Neither this copy nor the next is put in files, so both must survive the call. The second
  // stands for the same ui/logo.dds as the chosen copy, which shows that removal goes by copy
  // name, not by path.
  copy("a_player_variables.scr.PLAYER_VARS.scr", "Param(\"A\", 3);");
  copy("b.zip_logo.dds", "the losing logo");
  std::map<std::string, std::string> expected;
  FinalOtherFiles files;
  for (int i = 0; i < 300; ++i) {
    const std::string path = "ui/f" + std::to_string(i) + ".txt";
    files[path] = copy("a.zip_f" + std::to_string(i) + ".txt", "bytes of " + path);
    expected[path] = "bytes of " + path;
  }
  files["ui/logo.dds"] = copy("a.zip_logo.dds", "the chosen logo");
  expected["ui/logo.dds"] = "the chosen logo";
  apply_changes_and_archive({"x\n"}, {}, files, pool);

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(TEMP_DIR)) left.push_back(path_text(entry.path().filename()));
  // directory_iterator gives entries in no specified order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a_player_variables.scr.PLAYER_VARS.scr", "b.zip_logo.dds"}));
  std::map<std::string, std::string> stored;
  for (const auto& member : walk_zip(archive()).members) stored[member.name] = member.content;
  stored.erase(SCRIPT_MEMBER);
  EXPECT_EQ(stored, expected);
}

TEST_F(OutputContainerTest, ScriptMemberIsStampedWithTheCurrentLocalTime) {
  // DOS times step by two seconds, so all three stamps may be equal, hence the "less or equal"
  // checks. Plain integer comparison works because the date sits above the time in the packed
  // value.
  const std::uint32_t before = *zip::dos_date_time(std::time(nullptr));
  apply_changes_and_archive({"x\n"}, {}, {}, pool);
  const std::uint32_t after = *zip::dos_date_time(std::time(nullptr));
  const std::uint32_t stamped = walk_zip(archive()).members.at(0).dos_date_time;
  EXPECT_LE(before, stamped);
  EXPECT_LE(stamped, after);
}

TEST_F(OutputContainerTest, NothingChosenStillWritesTheEmptyScriptMember) {
  apply_changes_and_archive({}, {}, {}, pool);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_EQ(walked.members[0].content, "");
  // Method 8 is Deflate, expected even for a member of no bytes.
  EXPECT_EQ(walked.members[0].method, 8);
}

TEST_F(OutputContainerTest, VanishedWorkingCopyLeavesTheMembersBeforeIt) {
  // The copy for b.txt is never written. The call stores the script and a.txt, throws at b.txt and
  // does not reach c.txt, so two members remain in a container that can still be read.
  const FinalOtherFiles files{{"a.txt", copy("m.zip_a.txt", "a")},
                              {"b.txt", "m.zip_b.txt"},
                              {"c.txt", copy("m.zip_c.txt", "c")}};
  EXPECT_THROW(apply_changes_and_archive({"x\n"}, {}, files, pool), std::filesystem::filesystem_error);
  EXPECT_EQ(out, step4_head(archive()) + added_to_archive("a.txt"));
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[1].name, "a.txt");
  EXPECT_EQ(unzip_test(archive()), 0);
}

TEST_F(OutputContainerTest, PathsWithOneOutputNameAreBothStoredWithAWarning) {
  // Both paths normalise to "a/b.txt". The one with the double slash is stored first, so the
  // warning names it first, then the later path, then the shared name.
  const FinalOtherFiles files{{"a//b.txt", copy("one", "first")}, {"a/b.txt", copy("two", "second")}};
  apply_changes_and_archive({}, {}, files, pool);
  EXPECT_EQ(err, same_output_name("a//b.txt", "a/b.txt", "a/b.txt"));
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 3u);
  EXPECT_EQ(walked.members[1].name, "a/b.txt");
  EXPECT_EQ(walked.members[1].content, "first");
  EXPECT_EQ(walked.members[2].name, "a/b.txt");
  EXPECT_EQ(walked.members[2].content, "second");
}

// Many pairs of paths with one output name each, more than the first table
// of names holds: every later one is told against its own first.
TEST_F(OutputContainerTest, ManyPairsOfPathsWithOneOutputNameAreEachToldOnce) {
  FinalOtherFiles files;
  std::string expected;
  for (int i = 0; i < 150; ++i) {
    const std::string folder = "d" + std::to_string(i);
    files[folder + "//f.txt"] = copy("a" + std::to_string(i), "first");
    files[folder + "/f.txt"] = copy("b" + std::to_string(i), "later");
  }
  // Walking files itself gives the warnings in the order the call meets the paths, which need not
  // be the counting order of the loop above. For "d7/f.txt" the folder is "d7" and the expected
  // first path "d7//f.txt". Here copy is the mapped value and hides the fixture's method.
  for (const auto& [path, copy] : files) {
    if (path.find("//") == std::string_view::npos) {
      const std::string folder(path.substr(0, path.find('/')));
      expected += same_output_name(folder + "//f.txt", std::string(path), std::string(path));
    }
  }
  apply_changes_and_archive({}, {}, files, pool);
  EXPECT_EQ(err, expected);
  // 150 pairs make 300 file members, plus the script.
  EXPECT_EQ(walk_zip(archive()).members.size(), 301u);
}

// Each later path is told against the first one stored under the name,
// also when that one's output name differs from its path.
TEST_F(OutputContainerTest, EveryLaterPathWithOneOutputNameIsToldAgainstTheFirst) {
  const FinalOtherFiles files{
      {"/a/b.txt", copy("one", "1")}, {"a//b.txt", copy("two", "2")}, {"a/b.txt", copy("three", "3")}};
  apply_changes_and_archive({}, {}, files, pool);
  // The second warning names "/a/b.txt" again, not "a//b.txt", the path stored just before.
  EXPECT_EQ(err, same_output_name("/a/b.txt", "a//b.txt", "a/b.txt") +
                     same_output_name("/a/b.txt", "a/b.txt", "a/b.txt"));
  EXPECT_EQ(walk_zip(archive()).members.size(), 4u);
}

TEST_F(OutputContainerTest, PathThatComesOutAsTheScriptNameIsWarnedAbout) {
  // The trailing "/." is dropped by normalising, which leaves the script's own name. The script is
  // already stored by then, so it takes the place of the first path in the warning.
  apply_changes_and_archive({}, {}, {{SCRIPT_MEMBER + "/.", copy("one", "x")}}, pool);
  EXPECT_EQ(err, same_output_name(SCRIPT_MEMBER, SCRIPT_MEMBER + "/.", SCRIPT_MEMBER));
}

// Whether Ctrl+C, pressed as soon as the script member is in the container
// and so while the file member after it is copied, leaves a readable
// container of exactly the script member: the member cut short is dropped.
bool interrupt_leaves_readable_container(const FinalOtherFiles& files) {
  platform::init_console();
  // Takes over from the fixture's console for this scope and uses the output as the trigger: the
  // key press happens inside the write that reports the script member.
  const ScopedConsole presses_ctrl_c{ConsoleIo{[](std::string_view text) {
                                                 if (text.find(added_to_archive(SCRIPT_MEMBER)) != text.npos) {
                                                   press_ctrl_c();
                                                 }
                                               },
                                               [](std::string_view) {}, [] { return std::optional<std::string>(); }}};
  try {
    // Uses its own pool because this runs in a death test's child: after a fork only the calling
    // thread exists there, so the fixture's workers would be missing.
    WorkerPool pool(4);
    apply_changes_and_archive({"x\n"}, {}, files, pool);
    // Reached only when the run completed without being interrupted, which counts as a failure.
    return false;
  } catch (const Interrupted&) {
  }
  const WalkedZip walked = walk_zip(ARCHIVE_DIR / "data3.pak");
  return walked.members.size() == 1 && walked.members[0].content == "x\n" &&
         unzip_test(ARCHIVE_DIR / "data3.pak") == 0;
}

TEST_F(OutputContainerTest, InterruptWhileCopyingLeavesAReadableContainer) {
  // One MiB to copy after the script member. The child's result can reach this process only as an
  // exit code, so true becomes 0 and false 1.
  const FinalOtherFiles files{{"big.bin", copy("big", std::string(1 << 20, 'z'))}};
  // The interrupt flag cannot be taken back, so it is raised in a child.
  EXPECT_EXIT(std::exit(interrupt_leaves_readable_container(files) ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(OutputContainerTest, OutputFolderThatCannotBeMadeFailsBeforeAnyContainer) {
  // An ordinary file stands where the program folder should be, so no folder can be created
  // beneath it. The output then stops after the script is built, before any line about the
  // container.
  write_file(dir.path() / "not a folder", "");
  init_folders(dir.path() / "not a folder");
  EXPECT_THROW(apply_changes_and_archive({}, {}, {}, pool), std::filesystem::filesystem_error);
  EXPECT_EQ(out, STEP4 + SCRIPT_BUILT);
}

}  // namespace
