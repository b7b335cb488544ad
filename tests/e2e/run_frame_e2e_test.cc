// The run frame end to end: the real program in a folder of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "support/console_texts.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

// "{data0.pak}" stands for the base container's path, "{error}" for a cause
// that the system words.
const std::string kMissingPak = missing_base("{data0.pak}");
const std::string kUnreadablePak = unreadable_base("{error}");

const std::string kScript = "Param(\"Speed\", 1.0);\r\n";

// Replaces every "{data0.pak}" with the full path of the program's base
// container, spelt as the system spells paths.
std::string with_base(std::string text, const fs::path& base) {
  const std::string pak = path_text(base / "01_Original_Game_File" / "data0.pak");
  // 11 is the length of the placeholder. The search starts again at the front after each
  // replacement, so it ends only because the inserted path does not itself contain the
  // placeholder.
  for (std::size_t at; (at = text.find("{data0.pak}")) != std::string::npos;) text.replace(at, 11, pak);
  return text;
}

// Whether `actual` is `expected` with one line of text of any content in
// place of "{error}" (when it holds one).
bool transcript_matches(const std::string& actual, const std::string& expected) {
  // Only the first placeholder is treated as a gap; a second one would be compared literally.
  // Without one, the texts must be equal.
  const std::size_t hole = expected.find("{error}");
  if (hole == std::string::npos) return actual == expected;
  // 7 is the length of the placeholder, so after begins right behind it.
  const std::string before = expected.substr(0, hole), after = expected.substr(hole + 7);
  // The extra 1 demands a cause of at least one character. It also keeps the two ends from
  // overlapping and the length computed below from wrapping: with 10 characters before and 5
  // after, 16 is the shortest output accepted.
  if (actual.size() < before.size() + after.size() + 1) return false;
  if (actual.compare(0, before.size(), before) != 0) return false;
  if (actual.compare(actual.size() - after.size(), after.size(), after) != 0) return false;
  const std::string error = actual.substr(before.size(), actual.size() - before.size() - after.size());
  // A line break inside the gap would mean that additional lines were printed, so it counts as a
  // mismatch.
  return error.find('\n') == std::string::npos;
}

// One row of the table: prepare arranges the program's folder before the start, and the other
// fields say what the run must print and return.
struct RunCase {
  std::string name;
  std::function<void(const ProgramFolder&)> prepare;
  std::string expected_out;  // "{data0.pak}": the base container's path; "{error}": one line of any text
  int exit_code;
  // When false, stderr must be completely empty. When true, just the two report labels are looked
  // for, as the rest of the report may vary.
  bool reports_on_stderr;
};

// The table copies kMissingPak and kUnreadablePak when it is initialised, so both must stay
// defined above it. The first two rows differ by a leftover working folder, and just the second
// expects the cleanup lines. Most failures still exit with 0 after the final wait; the last row
// expects 1 and no wait.
const std::vector<RunCase> kRunCases = {
    {"first start in an empty folder", [](const ProgramFolder&) {},
     FOLDER_CHECK + kMissingPak + FINAL_WAIT, 0, false},
    {"leftover working folder is removed even when the run stops at data0.pak",
     [](const ProgramFolder& p) { write_file(p.temp_dir() / "old.PLAYER_VARS.scr", "x"); },
     FOLDER_CHECK + kMissingPak + CLEANUP + FINAL_WAIT, 0, false},
    {"a folder named data0.pak",
     [](const ProgramFolder& p) { fs::create_directories(p.game_dir() / "data0.pak"); },
     FOLDER_CHECK + kUnreadablePak + FINAL_WAIT, 0, false},
    {"a data0.pak that is no ZIP archive",
     [](const ProgramFolder& p) { write_file(p.game_dir() / "data0.pak", "this is not an archive"); },
     FOLDER_CHECK + kUnreadablePak + FINAL_WAIT, 0, false},
    {"the script only under another letter case",
     [](const ProgramFolder& p) {
       // The name differs from the expected one in letter case alone, which shows that the lookup
       // is case-sensitive on every system.
       write_file(p.game_dir() / "data0.pak", build_zip({{"Scripts/Player/Player_Variables.scr", kScript}}));
     },
     FOLDER_CHECK + kUnreadablePak + FINAL_WAIT, 0, false},
    {"the script in another folder of the container",
     [](const ProgramFolder& p) {
       // The right file name at the container's root is not enough; the folder is part of the name
       // looked up.
       write_file(p.game_dir() / "data0.pak", build_zip({{"player_variables.scr", kScript}}));
     },
     FOLDER_CHECK + kUnreadablePak + FINAL_WAIT, 0, false},
    {"a readable base script and no mods",
     [](const ProgramFolder& p) {
       // Backslashes in the stored name are accepted as folder separators, so this run gets past
       // the base check and into step 1.
       write_file(p.game_dir() / "data0.pak", build_zip({{"scripts\\player\\player_variables.scr", kScript}}));
     },
     FOLDER_CHECK + STEP1 + MODS_EMPTY + NO_SUITABLE_MODS + CLEANUP + FINAL_WAIT,
     0, false},
    {"a folder that cannot be made is a critical error",
     [](const ProgramFolder& p) { write_file(p.mods_dir(), "a file where the mods folder belongs"); },
     FOLDER_CHECK_HEADING + folder_ready("01_Original_Game_File") + critical_error("{error}") + FINAL_WAIT,
     0, true},
    {"a working folder that cannot be removed ends the program at once",
     [](const ProgramFolder& p) { write_file(p.temp_dir(), "a file where the working folder belongs"); },
     FOLDER_CHECK + kMissingPak + CLEANUP_HEADING, 1, true},
};

TEST(RunFrame, TranscriptsAndExitStatus) {
  for (const RunCase& c : kRunCases) {
    // The checks below do not stop the loop, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps the files of one case from changing the next.
    ProgramFolder program;
    c.prepare(program);
    const RunResult result = run_program(program.exe());
    const std::string expected = with_base(c.expected_out, program.dir());
    EXPECT_TRUE(transcript_matches(result.out, expected)) << "stdout:\n" << result.out << "\nexpected:\n" << expected;
    EXPECT_EQ(result.exit_code, c.exit_code);
    if (c.reports_on_stderr) {
      EXPECT_NE(result.err.find(REPORT_KIND), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(REPORT_DESCRIPTION), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
  }
}

TEST(RunFrame, MakesItsFoldersBesideTheExecutableNotInTheCurrentFolder) {
  ProgramFolder program;
  TempDir elsewhere;
  RunOptions options;
  // The working directory is set apart from the executable's folder; otherwise the two possible
  // places could not be told apart.
  options.cwd = elsewhere.path();
  const RunResult result = run_program(program.exe(), options);
  EXPECT_EQ(result.out, with_base(FOLDER_CHECK + kMissingPak + FINAL_WAIT, program.dir()));
  EXPECT_EQ(result.exit_code, 0);
  for (const char* folder : {"01_Original_Game_File", "02_Put_Mods_Here", "OUTPUT_Merged_Mod"}) {
    EXPECT_TRUE(fs::is_directory(program.dir() / folder)) << folder;
  }
  // Proves the other half: nothing at all was created in the current folder.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(RunFrame, ReadsTheLastOfTwoEntriesNamedLikeTheScript) {
  ProgramFolder program;
  // Broken first copy, valid last copy: only the last one is read.
  ZipFixtureEntry broken, good;
  broken.name = good.name = "scripts/player/player_variables.scr";
  broken.data = "old";
  // The checksum is set by hand so that reading this copy fails. Had the program chosen the first
  // entry, it would have stopped at the base container.
  broken.crc = 0x12345678u;
  good.data = kScript;
  write_file(program.game_dir() / "data0.pak", build_zip(std::vector<ZipFixtureEntry>{broken, good}));
  const RunResult result = run_program(program.exe());
  // This text belongs to step 1, so finding it proves that the base script was read successfully.
  EXPECT_NE(result.out.find(MODS_EMPTY), std::string::npos) << result.out;
}

TEST(RunFrame, InterruptWhileWaitingForEnterExitsNonZero) {
  ProgramFolder program;
  RunOptions options;
  // Waiting for the prompt before interrupting makes the moment certain, so the full transcript
  // can still be compared.
  options.interrupt_when_output_ends_with = FINAL_WAIT;
  const RunResult result = run_program(program.exe(), options);
  EXPECT_EQ(result.out, with_base(FOLDER_CHECK + kMissingPak + FINAL_WAIT, program.dir()));
  EXPECT_NE(result.exit_code, 0);
}

TEST(RunFrame, ALineOfInputEndsTheFinalWait) {
  ProgramFolder program;
  RunOptions options;
  // The other runs that reach the prompt end it by running out of input; this one sends a real
  // line.
  options.input = "\n";
  const RunResult result = run_program(program.exe(), options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.ends_with(FINAL_WAIT));
}

}  // namespace
