// The output step end to end: the real program, from the mods folder to the
// data3.pak it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/types.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;

const std::string kScriptPath = "scripts/player/player_variables.scr";
const std::string kBase =
    "\xEF\xBB\xBF// Player variables\r\n"
    "Param(\"Jump\", 2.0);\r\n"
    "\tParam(\"Speed\", 1.0);\r\n";
const std::string kFolderCheck =
    "--- Checking and creating folder structure ---\n"
    "Folder '01_Original_Game_File' is ready.\n"
    "Folder '02_Put_Mods_Here' is ready.\n"
    "Folder 'OUTPUT_Merged_Mod' is ready.\n";
const std::string kStep1 = "\n--- Step 1: Extracting and Preparing Mods ---\n";
const std::string kStep2 = "\n--- Step 2: Analyzing player_variables.scr and Resolving Conflicts ---\n";
const std::string kStep3 = "\n--- Step 3: Processing Additional Files ---\n";
const std::string kNoFiles = "No additional files found for processing.\n";
const std::string kCleanup = "\n--- Cleaning up temporary files ---\nTemporary folder deleted.\n";
const std::string kFinalWait = "\nPress Enter to exit...";
const std::string kPrompt2 = "Enter the number of the desired option (1-2): ";

std::string script_with_speed(const std::string& value) {
  return "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", " + value + ");\n";
}

// The lines step 1 prints for a ZIP mod without a nested .pak whose members
// are all taken.
std::string collected(const std::string& item, const std::vector<std::pair<std::string, bool>>& members) {
  std::string text = "\nProcessing: " + item + "\n  .pak not found, searching for files in the archive root...\n";
  for (const auto& [path, is_script] : members) {
    text += is_script ? "  -> Found and extracted '" + path + "'\n" : "  -> Found additional file: '" + path + "'\n";
  }
  return text;
}

class OutputEndToEnd : public testing::Test {
 protected:
  ProgramFolder program;

  OutputEndToEnd() { write_file(program.game_dir() / "data0.pak", build_zip({{kScriptPath, kBase}})); }
  void add_mod(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> members) {
    write_file(program.mods_dir() / name, build_zip(members));
  }
  fs::path archive() const { return program.output_dir() / "data3.pak"; }
  std::string step4_head() const {
    return "\n--- Step 4: Building Final File and Archiving ---\n"
           "\nFinal 'player_variables.scr' successfully built in memory.\n"
           "Folder 'OUTPUT_Merged_Mod' has been cleared and is ready.\n"
           "Creating archive: " + path_text(archive()) + "\n"
           " -> 'scripts/player/player_variables.scr' added to archive.\n";
  }
  std::string success() const {
    return "\nArchive created successfully!\n"
           "\n\n=== Utility finished successfully! ===\n"
           "Your finished mod can be found here: " + path_text(archive()) + "\n";
  }
  // The mods in the order the program meets them.
  std::vector<std::string> mod_order() const { return listing_order(program.mods_dir()); }
  void expect_readable() const {
    std::string output;
    EXPECT_EQ(unzip_test(archive(), &output), 0) << output;
  }
};

TEST_F(OutputEndToEnd, TypicalRunWithOneChangedParameter) {
  add_mod("FastRun.zip", {{kScriptPath, script_with_speed("1.5")}});
  const RunResult run = run_program(program.exe());
  EXPECT_EQ(run.out, kFolderCheck + kStep1 + collected("FastRun.zip", {{kScriptPath, true}}) + kStep2 +
                         "[Auto] Applied change for 'Speed' from 'FastRun.zip'.\n" + kStep3 + kNoFiles +
                         step4_head() + success() + kCleanup + kFinalWait);
  EXPECT_EQ(run.exit_code, 0);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_EQ(walked.members[0].name, kScriptPath);
  EXPECT_EQ(walked.members[0].content,
            "\xEF\xBB\xBF// Player variables\r\nParam(\"Jump\", 2.0);\r\nParam(\"Speed\", 1.5);\n");
  expect_readable();
}

TEST_F(OutputEndToEnd, NothingToApplyLeavesAnEarlierContainerAsItWas) {
  write_file(archive(), "an earlier data3.pak");
  add_mod("Same.zip", {{kScriptPath, kBase}});
  const RunResult run = run_program(program.exe());
  EXPECT_EQ(run.out, kFolderCheck + kStep1 + collected("Same.zip", {{kScriptPath, true}}) + kStep2 +
                         "No parameter differences found in 'player_variables.scr' files compared to the base "
                         "file.\n" + kStep3 + kNoFiles +
                         "\n\n=== Process finished. No changes were found to apply. ===\n" + kCleanup + kFinalWait);
  EXPECT_EQ(read_file(archive()), "an earlier data3.pak");
}

TEST_F(OutputEndToEnd, AdditionalFileAloneWritesTheBaseScriptByteForByte) {
  add_mod("Skin.zip", {{kScriptPath, script_with_speed("1.0")}, {"textures/hero.dds", "pixels"}});
  const RunResult run = run_program(program.exe());
  EXPECT_EQ(run.out, kFolderCheck + kStep1 +
                         collected("Skin.zip", {{kScriptPath, true}, {"textures/hero.dds", false}}) + kStep2 +
                         "No parameter differences found in 'player_variables.scr' files compared to the base "
                         "file.\n" + kStep3 + "[Auto] Added file 'textures/hero.dds' from mod 'Skin.zip'.\n" +
                         step4_head() + " -> 'textures/hero.dds' added to archive.\n" + success() + kCleanup +
                         kFinalWait);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[0].content, kBase);
  EXPECT_EQ(walked.members[1].name, "textures/hero.dds");
  EXPECT_EQ(walked.members[1].content, "pixels");
  expect_readable();
}

TEST_F(OutputEndToEnd, ConflictAnsweredByNumberTakesThatLine) {
  add_mod("A.zip", {{kScriptPath, script_with_speed("3.0")}});
  add_mod("B.zip", {{kScriptPath, script_with_speed("4.0")}});
  const std::vector<std::string> order = mod_order();
  const std::string second_value = order[1] == "A.zip" ? "3.0" : "4.0";
  RunOptions options;
  options.input = "2\n\n";
  const RunResult run = run_program(program.exe(), options);
  const std::string expected_step2 = kStep2 + "\n[CONFLICT] Multiple changes detected for parameter 'Speed':\n" +
                                     "  1. 'Param(\"Speed\", " + (order[0] == "A.zip" ? "3.0" : "4.0") +
                                     ");' (from " + order[0] + ")\n" + "  2. 'Param(\"Speed\", " + second_value +
                                     ");' (from " + order[1] + ")\n" + kPrompt2 + "Option 2 selected.\n";
  EXPECT_EQ(run.out, kFolderCheck + kStep1 + collected(order[0], {{kScriptPath, true}}) +
                         collected(order[1], {{kScriptPath, true}}) + expected_step2 + kStep3 + kNoFiles +
                         step4_head() + success() + kCleanup + kFinalWait);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_NE(walked.members[0].content.find("Param(\"Speed\", " + second_value + ");\n"), std::string::npos);
}

TEST_F(OutputEndToEnd, EndOfInputAtAPromptWritesNoContainer) {
  add_mod("A.zip", {{kScriptPath, script_with_speed("3.0")}});
  add_mod("B.zip", {{kScriptPath, script_with_speed("4.0")}});
  const RunResult run = run_program(program.exe());
  const std::string tail = kPrompt2 + "\nA critical error occurred: end of input while waiting for an answer\n" +
                           kCleanup + kFinalWait;
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(OutputEndToEnd, VanishedWorkingCopyLeavesTheMembersBeforeIt) {
  add_mod("A.zip", {{kScriptPath, script_with_speed("5.0")}, {"a.txt", "a from A"}, {"b.txt", "b from A"}});
  add_mod("B.zip", {{"b.txt", "b from B"}});
  const std::vector<std::string> order = mod_order();
  const int choose_a = order[0] == "A.zip" ? 1 : 2;
  // The pause below waits for the file prompt; make sure it comes at all, so
  // a run that never asks fails here instead of waiting for input forever.
  ASSERT_NE(run_program(program.exe()).out.find(kPrompt2), std::string::npos) << "no file conflict prompt";
  RunOptions options;
  options.input = std::to_string(choose_a) + "\n\n";
  options.pause_when_output_ends_with = kPrompt2;
  options.on_pause = [&] { fs::remove(program.temp_dir() / "A.zip_b.txt"); };
  const RunResult run = run_program(program.exe(), options);

  const std::string expected_tail = step4_head() + " -> 'a.txt' added to archive.\n\nA critical error occurred: ";
  const std::size_t at = run.out.find("\n--- Step 4:");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(at, expected_tail.size()), expected_tail);
  EXPECT_EQ(run.out.find("Archive created successfully!"), std::string::npos);
  EXPECT_EQ(run.out.find("=== Utility finished successfully! ==="), std::string::npos);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[0].name, kScriptPath);
  EXPECT_EQ(walked.members[1].name, "a.txt");
  EXPECT_EQ(walked.members[1].content, "a from A");
  expect_readable();
}

}  // namespace
