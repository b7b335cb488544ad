// Conflicts settled on the console of the real program: answered, ended by
// the end of input, and interrupted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

const std::string FOLDER_CHECK =
    "--- Checking and creating folder structure ---\n"
    "Folder '01_Original_Game_File' is ready.\n"
    "Folder '02_Put_Mods_Here' is ready.\n"
    "Folder 'OUTPUT_Merged_Mod' is ready.\n";
const std::string STEP1 = "\n--- Step 1: Extracting and Preparing Mods ---\n";
const std::string STEP2 = "\n--- Step 2: Analyzing player_variables.scr and Resolving Conflicts ---\n";
const std::string STEP3 = "\n--- Step 3: Processing Additional Files ---\nNo additional files found for processing.\n";
const std::string PROMPT = "Enter the number of the desired option (1-2): ";
const std::string CLEAN_UP = "\n--- Cleaning up temporary files ---\nTemporary folder deleted.\n";
const std::string MARKER = ".PLAYER_VARS.scr";

const std::string BASE = "// player\nParam(\"speed\", 1.0);\nParam(\"jump\", 2.0);\n";
const std::string A_SPEED = "Param(\"speed\", 5.0);";
const std::string B_SPEED = "Param(\"speed\", 6.0);";

// A game folder with data0.pak and two loose scripts that disagree on
// "speed"; b also changes "jump" on its own.
class ConflictRun : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program_.game_dir() / "data0.pak", build_zip({{"scripts/player/player_variables.scr", BASE}}));
    write_file(program_.mods_dir() / "a_player_variables.scr", "  " + A_SPEED + "\r\n");
    write_file(program_.mods_dir() / "b_player_variables.scr", B_SPEED + "\nParam(\"jump\", 3.0);\n");
  }

  // Steps 1 to the conflict prompt, with the working folder's listing as
  // seen while the prompt waits.
  std::string transcript_to_prompt(const std::vector<std::string>& working_listing) const {
    std::string out = FOLDER_CHECK + STEP1;
    for (const std::string& item : listing_order(program_.mods_dir())) out += "\nProcessing: " + item + "\n";
    out += STEP2 + "[Auto] Applied change for 'jump' from 'b_player_variables.scr'.\n";
    out += "\n[CONFLICT] Multiple changes detected for parameter 'speed':\n";
    int number = 0;
    for (const std::string& name : working_listing) {
      const std::string source = name.substr(0, name.size() - MARKER.size());
      out += "  " + std::to_string(++number) + ". '" + (source[0] == 'a' ? A_SPEED : B_SPEED) + "' (from " +
             source + ")\n";
    }
    return out + PROMPT;
  }

  RunResult run_pausing_at_prompt(const std::string& input, std::vector<std::string>& working_listing) {
    RunOptions options;
    options.input = input;
    options.pause_when_output_ends_with = PROMPT;
    options.on_pause = [&] { working_listing = listing_order(program_.temp_dir()); };
    return run_program(program_.exe(), options);
  }

  ProgramFolder program_;
};

TEST_F(ConflictRun, AnswerByNumberSettlesTheConflict) {
  std::vector<std::string> listing;
  const RunResult result = run_pausing_at_prompt("x\n2\n\n", listing);
  ASSERT_EQ(listing.size(), 2u);
  const std::string expected = transcript_to_prompt(listing) + "Error: Please enter a number.\n" + PROMPT +
                               "Option 2 selected.\n" + STEP3;
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(ConflictRun, EndOfInputAtThePromptIsReportedAndCleanedUp) {
  std::vector<std::string> listing;
  const RunResult result = run_pausing_at_prompt("", listing);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(result.out, transcript_to_prompt(listing) +
                            "\nA critical error occurred: end of input while waiting for an answer\n" + CLEAN_UP +
                            "\nPress Enter to exit...");
  EXPECT_NE(result.err.find("end of input"), std::string::npos) << result.err;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(program_.output_dir() / "data3.pak"));
  EXPECT_FALSE(std::filesystem::exists(program_.temp_dir()));
}

TEST_F(ConflictRun, InterruptAtThePromptCleansUpAndStops) {
  RunOptions options;
  options.interrupt_when_output_ends_with = PROMPT;
  const RunResult result = run_program(program_.exe(), options);
  const std::string tail = PROMPT + CLEAN_UP;
  ASSERT_GE(result.out.size(), tail.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  EXPECT_EQ(result.out.find("A critical error occurred"), std::string::npos);
  EXPECT_EQ(result.out.find("Press Enter to exit"), std::string::npos);
  EXPECT_NE(result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(program_.output_dir() / "data3.pak"));
  EXPECT_FALSE(std::filesystem::exists(program_.temp_dir()));
}

}  // namespace
