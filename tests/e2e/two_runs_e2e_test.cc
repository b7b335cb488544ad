// Two runs of the program in one folder, as a player who starts it twice
// gets them. A second run started while the first waits at a question ends
// by itself at once, with a critical error and the final wait, and touches
// none of the folders; the first then goes on to the very data3.pak it
// makes alone. A run after one that was killed starts as every run does, and
// no run leaves anything of its lock behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "support/console_texts.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string BASE = "Param(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";
const std::string EARLIER_CONTAINER = "the data3.pak of an earlier run";
// The answers to both questions, then Enter at the final wait.
const std::string ANSWERS = "2\n1\n\n";

std::string script_with_speed(const std::string& speed) {
  return "Param(\"Jump\", 2.0);\nParam(\"Speed\", " + speed + ");\n";
}

// Two mods that disagree on a parameter and on a file, each with a file of
// its own (one too large to be held in memory on its way into the working
// folder), and the data3.pak of an earlier run, which a run that reaches
// step 4 replaces.
void write_inputs(const ProgramFolder& program) {
  write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}}));
  write_file(program.mods_dir() / "A.zip",
             build_zip({{.name = SCRIPT_MEMBER, .data = script_with_speed("3.0"), .method = 8},
                        {.name = "ui/shared.txt", .data = "from A", .method = 8},
                        {.name = "textures/a.dds", .data = std::string(300 * 1024, 'a'), .method = 8}}));
  write_file(program.mods_dir() / "B.zip", build_zip({{SCRIPT_MEMBER, script_with_speed("4.0")},
                                                      {"ui/shared.txt", "from B"},
                                                      {"textures/b.dds", "pixels of B"}}));
  write_file(program.output_dir() / "data3.pak", EARLIER_CONTAINER);
}

fs::path archive(const ProgramFolder& program) { return program.output_dir() / "data3.pak"; }

std::vector<std::string> sorted_listing(const fs::path& folder) {
  std::vector<std::string> names = listing_order(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// What a program folder holds when no run is under way: the executable and
// the three folders a run keeps, with `more` among them.
std::vector<std::string> folder_at_rest(const ProgramFolder& program, std::vector<std::string> more = {}) {
  more.insert(more.end(), {"01_Original_Game_File", "02_Put_Mods_Here", "OUTPUT_Merged_Mod",
                           path_text(program.exe().filename())});
  std::sort(more.begin(), more.end());
  return more;
}

// Every entry below the program's folder, each file in a folder with its
// bytes: what a second run must leave as it is. The files beside the
// folders go by name only (the executable, and on Windows the first run's
// lock file, which it opens to nobody else); the pack of files compressed
// ahead is left out, since it may still grow while the question waits.
std::map<fs::path, std::string> contents(const ProgramFolder& program) {
  std::map<fs::path, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(program.dir()); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(program.dir());
    if (relative == fs::path("_temp_extracted_files") / "packed") {
      it.disable_recursion_pending();
      continue;
    }
    std::string& entry = entries[relative];
    if (it->is_directory()) entry = "a folder";
    if (it->is_regular_file() && relative.has_parent_path()) entry = "bytes: " + read_file(it->path());
  }
  return entries;
}

// A run that answers both questions, with nothing else to wait for.
RunResult answered_run(const ProgramFolder& program) {
  RunOptions options;
  options.input = ANSWERS;
  options.time_limit = std::chrono::seconds(300);
  return run_program(program.exe(), options);
}

// A second run, started while the first waits at its first question, and
// what the folders held just before and just after it.
struct SecondRun {
  RunResult run;
  std::map<fs::path, std::string> before, after;
};

// The first run, answering both questions, with `second` started in the
// same folder while the first question waits.
RunResult run_with_a_second_at_the_question(const ProgramFolder& program, SecondRun& second) {
  RunOptions options;
  options.input = ANSWERS;
  options.pause_when_output_ends_with = prompt(2);
  options.on_pause = [&] {
    second.before = contents(program);
    RunOptions second_options;
    second_options.time_limit = std::chrono::seconds(120);
    second.run = run_program(program.exe(), second_options);
    second.after = contents(program);
  };
  return run_program(program.exe(), options);
}

TEST(TwoRuns, ASecondRunWhileTheFirstAsksEndsAtOnceAndTouchesNothing) {
  ProgramFolder program;
  write_inputs(program);
  SecondRun second;
  const RunResult first = run_with_a_second_at_the_question(program, second);
  const std::string first_container = bytes_without_time_stamps(archive(program));

  EXPECT_FALSE(second.run.timed_out);
  EXPECT_EQ(second.run.out, critical_error(folder_in_use(program.dir())) + FINAL_WAIT);
  EXPECT_NE(second.run.err.find(REPORT_KIND), std::string::npos) << second.run.err;
  EXPECT_EQ(second.run.exit_code, 0);
  // The first run's working copies and the earlier data3.pak were there,
  // and are as they were.
  EXPECT_EQ(second.before.count(fs::path("_temp_extracted_files") / "A.zip.PLAYER_VARS.scr"), 1u);
  EXPECT_EQ(second.before.count(fs::path("_temp_extracted_files") / "A.zip_a.dds"), 1u);
  EXPECT_EQ(second.before[fs::path("OUTPUT_Merged_Mod") / "data3.pak"], "bytes: " + EARLIER_CONTAINER);
  EXPECT_TRUE(second.before == second.after) << "the second run changed the folders";

  // The first run ends as a run alone in the folder does.
  EXPECT_EQ(sorted_listing(program.dir()), folder_at_rest(program));
  const RunResult alone = answered_run(program);
  ASSERT_NE(alone.out.find(bare(UTILITY_FINISHED)), std::string::npos) << alone.out;
  EXPECT_EQ(first.out, alone.out);
  EXPECT_EQ(first.err, alone.err);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_TRUE(first_container == bytes_without_time_stamps(archive(program))) << "data3.pak differs";
}

TEST(TwoRuns, ARunAfterAKilledRunStartsAsEveryRunDoes) {
  ProgramFolder program;
  write_inputs(program);
  RunOptions kill;
  kill.kill_when_output_ends_with = prompt(2);
  const RunResult killed = run_program(program.exe(), kill);
#ifdef _WIN32
  EXPECT_EQ(killed.exit_code, 1);  // the runner's TerminateProcess gives it
#else
  EXPECT_EQ(killed.signal, SIGKILL);
#endif
  // The killed run left its working folder and nothing of its lock.
  EXPECT_EQ(sorted_listing(program.dir()), folder_at_rest(program, {"_temp_extracted_files"}));

  const RunResult after_kill = answered_run(program);
  const std::string after_kill_container = bytes_without_time_stamps(archive(program));
  EXPECT_EQ(sorted_listing(program.dir()), folder_at_rest(program));
  const RunResult alone = answered_run(program);
  ASSERT_NE(alone.out.find(bare(UTILITY_FINISHED)), std::string::npos) << alone.out;
  EXPECT_EQ(after_kill.out, alone.out);
  EXPECT_EQ(after_kill.exit_code, 0);
  EXPECT_TRUE(after_kill_container == bytes_without_time_stamps(archive(program))) << "data3.pak differs";
}

}  // namespace
