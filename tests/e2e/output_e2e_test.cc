// The output step end to end: the real program, from the mods folder to the
// data3.pak it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/in_listing_order.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

// The byte order mark, the CRLF line ends and the tab before the last Param are there to be
// recognised later: script_with_speed writes none of them, so the bytes of a merged script show
// which lines came from the base and which from a mod.
const std::string kBase =
    "\xEF\xBB\xBF// Player variables\r\n"
    "Param(\"Jump\", 2.0);\r\n"
    "\tParam(\"Speed\", 1.0);\r\n";

// The value goes in as text, so "1.5" gives Param("Speed", 1.5);. With "1.0" the script has the
// same values as kBase but different bytes, which tells a comparison of parameters from a
// comparison of files.
std::string script_with_speed(const std::string& value) {
  return "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", " + value + ");\n";
}

// The lines step 1 prints for a ZIP mod without a nested .pak whose members
// are all taken.
std::string collected(const std::string& item, const std::vector<std::pair<std::string, bool>>& members) {
  // The members must be given in the order in which the program reports them, as the result is
  // compared character by character.
  std::string text = processing(item) + FALLBACK;
  for (const auto& [path, is_script] : members) text += is_script ? extracted(path) : additional(path);
  return text;
}

// GoogleTest makes a new fixture object for each test, so mods and containers from one test are
// not seen by the next. The constructor supplies the base container; a test adds its mods and then
// starts the program.
class OutputEndToEnd : public testing::Test {
 protected:
  ProgramFolder program;

  OutputEndToEnd() { write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, kBase}})); }
  void add_mod(const std::string& name, std::initializer_list<std::pair<std::string, std::string>> members) {
    write_file(program.mods_dir() / name, build_zip(members));
  }
  // This is only a path. A test may put a file there before the run or check afterwards that none
  // exists.
  fs::path archive() const { return program.output_dir() / "data3.pak"; }
  // The mods in the order the program meets them.
  std::vector<std::string> mod_order() const { return listing_order(program.mods_dir()); }
  // Gives a second opinion on the container beside walk_zip: the check must end with status 0, and
  // its own output is shown if it does not.
  void expect_readable() const {
    std::string output;
    EXPECT_EQ(unzip_test(archive(), &output), 0) << output;
  }
};

TEST_F(OutputEndToEnd, TypicalRunWithOneChangedParameter) {
  add_mod("FastRun.zip", {{SCRIPT_MEMBER, script_with_speed("1.5")}});
  const RunResult run = run_program(program.exe());
  // The whole transcript is compared, so an extra, missing or misplaced line fails the test even
  // if the archive is right.
  EXPECT_EQ(run.out, FOLDER_CHECK + STEP1 + collected("FastRun.zip", {{SCRIPT_MEMBER, true}}) + STEP2 +
                         applied("Speed", "FastRun.zip") + STEP3 + NO_FILES +
                         step4_head(archive()) + success(archive()) + CLEANUP + FINAL_WAIT);
  EXPECT_EQ(run.exit_code, 0);
  const WalkedZip walked = walk_zip(archive());
  // A fatal assertion, because the lines below index into members and would read past the end of
  // an empty list.
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_EQ(walked.members[0].name, SCRIPT_MEMBER);
  // The two untouched lines keep the base's byte order mark and CRLF. The Speed line has the mod's
  // form instead: no tab in front and a bare LF at the end.
  EXPECT_EQ(walked.members[0].content,
            "\xEF\xBB\xBF// Player variables\r\nParam(\"Jump\", 2.0);\r\nParam(\"Speed\", 1.5);\n");
  expect_readable();
}

TEST_F(OutputEndToEnd, NothingToApplyLeavesAnEarlierContainerAsItWas) {
  write_file(archive(), "an earlier data3.pak");
  // The mod repeats the base script and holds nothing else, so neither step 2 nor step 3 finds
  // work and step 4 is not reached. Clearing the output folder too early would destroy the text
  // written above.
  add_mod("Same.zip", {{SCRIPT_MEMBER, kBase}});
  const RunResult run = run_program(program.exe());
  EXPECT_EQ(run.out, FOLDER_CHECK + STEP1 + collected("Same.zip", {{SCRIPT_MEMBER, true}}) + STEP2 +
                         NO_PARAMETER_CHANGE + STEP3 + NO_FILES + NOTHING_TO_APPLY + CLEANUP + FINAL_WAIT);
  EXPECT_EQ(read_file(archive()), "an earlier data3.pak");
}

TEST_F(OutputEndToEnd, AdditionalFileAloneWritesTheBaseScriptByteForByte) {
  // Speed is 1.0 as in the base, so no parameter differs although the bytes do. The texture alone
  // makes the run build an archive, and its script must equal kBase, not this mod's LF version.
  add_mod("Skin.zip", {{SCRIPT_MEMBER, script_with_speed("1.0")}, {"textures/hero.dds", "pixels"}});
  const RunResult run = run_program(program.exe());
  EXPECT_EQ(run.out, FOLDER_CHECK + STEP1 +
                         collected("Skin.zip", {{SCRIPT_MEMBER, true}, {"textures/hero.dds", false}}) + STEP2 +
                         NO_PARAMETER_CHANGE + STEP3 + auto_added("textures/hero.dds", "Skin.zip") +
                         step4_head(archive()) + added_to_archive("textures/hero.dds") + success(archive()) + CLEANUP +
                         FINAL_WAIT);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[0].content, kBase);
  EXPECT_EQ(walked.members[1].name, "textures/hero.dds");
  EXPECT_EQ(walked.members[1].content, "pixels");
  expect_readable();
}

TEST_F(OutputEndToEnd, ConflictAnsweredByNumberTakesThatLine) {
  add_mod("A.zip", {{SCRIPT_MEMBER, script_with_speed("3.0")}});
  add_mod("B.zip", {{SCRIPT_MEMBER, script_with_speed("4.0")}});
  const std::vector<std::string> order = mod_order();
  // The folder's listing order is not fixed, so values are arranged to match it. If B.zip is
  // listed first, order is B, A and values is 4.0, 3.0, and answer 2 then means 3.0 from A.zip.
  const std::vector<std::string> values = in_listing_order(order, {{"A.zip", "3.0"}, {"B.zip", "4.0"}});
  RunOptions options;
  // The first line answers the conflict prompt; the empty second line ends the final wait.
  options.input = "2\n\n";
  const RunResult run = run_program(program.exe(), options);
  const std::string expected_step2 = STEP2 + parameter_conflict("Speed") +
                                     parameter_option(1, "Param(\"Speed\", " + values[0] + ");", order[0]) +
                                     parameter_option(2, "Param(\"Speed\", " + values[1] + ");", order[1]) +
                                     prompt(2) + selected(2);
  EXPECT_EQ(run.out, FOLDER_CHECK + STEP1 + collected(order[0], {{SCRIPT_MEMBER, true}}) +
                         collected(order[1], {{SCRIPT_MEMBER, true}}) + expected_step2 + STEP3 + NO_FILES +
                         step4_head(archive()) + success(archive()) + CLEANUP + FINAL_WAIT);
  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_NE(walked.members[0].content.find("Param(\"Speed\", " + values[1] + ");\n"), std::string::npos);
}

TEST_F(OutputEndToEnd, EndOfInputAtAPromptWritesNoContainer) {
  add_mod("A.zip", {{SCRIPT_MEMBER, script_with_speed("3.0")}});
  add_mod("B.zip", {{SCRIPT_MEMBER, script_with_speed("4.0")}});
  // No input is supplied, so the conflict prompt meets the end of input.
  const RunResult run = run_program(program.exe());
  const std::string tail = prompt(2) + critical_error(END_OF_INPUT) + CLEANUP + FINAL_WAIT;
  // Must come before the subtraction below: with a shorter output the unsigned difference would
  // wrap round and substr would throw. Comparing just the tail also keeps the test independent of
  // the listing order.
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(OutputEndToEnd, VanishedWorkingCopyLeavesTheMembersBeforeIt) {
  // b.txt is in both mods and so needs a choice, while a.txt has one source. Either mod may be
  // listed first, as both have a b.txt to lose.
  add_mod("A.zip", {{SCRIPT_MEMBER, script_with_speed("5.0")}, {"a.txt", "a from A"}, {"b.txt", "b from A"}});
  add_mod("B.zip", {{"b.txt", "b from B"}});
  // The first listed mod's b.txt is chosen, and its working copy goes.
  const std::string chosen = mod_order()[0];
  // The pause below waits for the file prompt; make sure it comes at all, so
  // a run that never asks fails here instead of waiting for input forever.
  ASSERT_NE(run_program(program.exe()).out.find(prompt(2)), std::string::npos) << "no file conflict prompt";
  RunOptions options;
  options.input = "1\n\n";
  options.pause_when_output_ends_with = prompt(2);
  // The prompt comes after the working copies are made and before step 4 reads them, so the
  // removal falls between the two. The copy's name joins mod and member, as in A.zip_b.txt.
  options.on_pause = [&] { fs::remove(program.temp_dir() / (chosen + "_b.txt")); };
  const RunResult run = run_program(program.exe(), options);

  // Ends at the head of the error, leaving the wording of the cause open. The comparison starts at
  // STEP4, so earlier lines that depend on the listing order play no part.
  const std::string expected_tail = step4_head(archive()) + added_to_archive("a.txt") + CRITICAL_ERROR_HEAD;
  const std::size_t at = run.out.find(STEP4);
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(at, expected_tail.size()), expected_tail);
  EXPECT_EQ(run.out.find(bare(ARCHIVE_CREATED)), std::string::npos);
  EXPECT_EQ(run.out.find(bare(UTILITY_FINISHED)), std::string::npos);
  const WalkedZip walked = walk_zip(archive());
  // The script and a.txt were written before b.txt failed. They must remain in a properly finished
  // archive, which the last check confirms.
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[0].name, SCRIPT_MEMBER);
  EXPECT_EQ(walked.members[1].name, "a.txt");
  EXPECT_EQ(walked.members[1].content, "a from A");
  expect_readable();
}

}  // namespace
