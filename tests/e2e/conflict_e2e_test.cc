// Conflicts settled on the console of the real program: answered, ended by
// the end of input, and interrupted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/in_listing_order.h"
#include "support/program_runner.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

using namespace texts;

const std::string PROMPT = prompt(2);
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
    for (const std::string& item : listing_order(program_.mods_dir())) out += processing(item);
    out += STEP2 + applied("jump", "b_player_variables.scr") + parameter_conflict("speed");
    const std::vector<std::string> values = in_listing_order(
        working_listing, {{"a_player_variables.scr" + MARKER, A_SPEED}, {"b_player_variables.scr" + MARKER, B_SPEED}});
    for (std::size_t i = 0; i < working_listing.size(); ++i) {
      const std::string& name = working_listing[i];
      out += parameter_option(i + 1, values.at(i), name.substr(0, name.size() - MARKER.size()));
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
  const std::string expected = transcript_to_prompt(listing) + NOT_A_NUMBER + PROMPT + selected(2) + STEP3 + NO_FILES;
  EXPECT_EQ(result.out.substr(0, expected.size()), expected);
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// A mod's small member (made ahead in memory) and large one (staged as a
// file) both wait under their names, with their bytes, at the first
// question, and nothing of the work ahead is left beside them.
TEST_F(ConflictRun, SmallAndLargeMembersWaitUnderTheirNamesAtTheFirstQuestion) {
  const std::string small = "a small member\n";
  const std::string large = text_bytes(3u << 20);
  write_file(program_.mods_dir() / "c.zip", build_zip({{.name = "ui/small.txt", .data = small, .method = 8},
                                                       {.name = "textures/large.bin", .data = large, .method = 8}}));
  // The working copies are the folder's files; beside them stands only the
  // folder of the files compressed ahead.
  std::map<std::string, std::string> working;
  std::vector<std::string> folders;
  RunOptions options;
  options.input = "1\n\n";
  options.pause_when_output_ends_with = PROMPT;
  options.on_pause = [&] {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(program_.temp_dir())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory()) {
        folders.push_back(name);
      } else {
        working[name] = entry.is_regular_file() ? read_file(entry.path()) : "(not a file)";
      }
    }
  };
  const RunResult result = run_program(program_.exe(), options);
  const std::map<std::string, std::string> expected = {
      {"a_player_variables.scr" + MARKER, "  " + A_SPEED + "\r\n"},
      {"b_player_variables.scr" + MARKER, B_SPEED + "\nParam(\"jump\", 3.0);\n"},
      {"c.zip_small.txt", small},
      {"c.zip_large.bin", large}};
  // Compared whole but reported by name: the large copy would swamp a diff.
  std::string names;
  for (const auto& [name, content] : working) names += name + " (" + std::to_string(content.size()) + " bytes) ";
  EXPECT_TRUE(working == expected) << names;
  EXPECT_EQ(folders, std::vector<std::string>{"packed"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(ConflictRun, EndOfInputAtThePromptIsReportedAndCleanedUp) {
  std::vector<std::string> listing;
  const RunResult result = run_pausing_at_prompt("", listing);
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(result.out, transcript_to_prompt(listing) + critical_error(END_OF_INPUT) + CLEANUP + FINAL_WAIT);
  EXPECT_NE(result.err.find(END_OF_INPUT), std::string::npos) << result.err;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(program_.output_dir() / "data3.pak"));
  EXPECT_FALSE(std::filesystem::exists(program_.temp_dir()));
}

TEST_F(ConflictRun, InterruptAtThePromptCleansUpAndStops) {
  RunOptions options;
  options.interrupt_when_output_ends_with = PROMPT;
  const RunResult result = run_program(program_.exe(), options);
  const std::string tail = PROMPT + CLEANUP;
  ASSERT_GE(result.out.size(), tail.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  EXPECT_EQ(result.out.find(bare(CRITICAL_ERROR_HEAD)), std::string::npos);
  EXPECT_EQ(result.out.find(bare(FINAL_WAIT)), std::string::npos);
  EXPECT_NE(result.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(program_.output_dir() / "data3.pak"));
  EXPECT_FALSE(std::filesystem::exists(program_.temp_dir()));
}

}  // namespace
