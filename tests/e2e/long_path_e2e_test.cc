// Folders beyond the 260 characters (MAX_PATH) that once bounded every
// Windows path. In base folders whose mods folder and working folder pass
// 250 and 260 characters, and in one of more than 300 whose working copies
// pass 400, a run prints what it prints in a short base folder (the base
// folder's path aside), writes the same data3.pak, and its clean-up leaves
// nothing behind. The same mods folder moves from base folder to base folder, so
// every run meets its items in one listing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/platform_files.h"
#include "support/console_texts.h"
#include "support/program_runner.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string BASE = "Param(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";

std::string script_with(const std::string& jump, const std::string& speed) {
  return "Param(\"Jump\", " + jump + ");\nParam(\"Speed\", " + speed + ");\n";
}

ZipFixtureEntry deflated(const std::string& name, const std::string& data) {
  return {.name = name, .data = data, .method = 8};
}

// A working copy is named with its mod's name, "_" and the member's last
// component, so long names of both make long working copies.
const std::string LONG_MOD = "A mod whose name goes on long enough to make its working copies long.zip";
const std::string LONG_MEMBER_NAME = "a texture whose name is long enough to reach beyond four hundred.dds";
const std::string LONG_MEMBER = "textures/" + LONG_MEMBER_NAME;

// The game's data0.pak and mods of every kind: ZIP archives with long
// names, one holding a compressed nested .pak (unpacked into the staging
// folder), a 7z archive, a loose script and a hidden one, a damaged archive
// and a folder named as one (whose messages name their paths), and a
// sub-folder. Two mods disagree on a parameter, two on a file.
void write_inputs(const ProgramFolder& program) {
  write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}}));
  const fs::path mods = program.mods_dir();
  write_file(mods / LONG_MOD, build_zip({deflated(SCRIPT_MEMBER, script_with("3.0", "1.0")),
                                         deflated(LONG_MEMBER, "pixels of the long mod")}));
  write_file(mods / "Nested mod with a name of some length.zip",
             build_zip({{"readme.txt", "outer"},
                        deflated("data/inner.pak", build_zip({{SCRIPT_MEMBER, script_with("4.0", "1.0")},
                                                              {"ui/menu.txt", "from the nested .pak"}}))}));
  make_7z(mods / "Seven mod.7z", {{SCRIPT_MEMBER, script_with("2.0", "1.5")}, {LONG_MEMBER, "pixels of the 7z"}});
  write_file(mods / "Loose_player_variables.scr", script_with("2.0", "1.0"));
  write_file(mods / ".hidden_player_variables.scr", script_with("2.0", "1.0"));
  write_file(mods / "Damaged.zip", "not a zip archive");
  platform::create_directories(mods / "Folder mod.zip");
  write_file(mods / "A sub-folder" / "inside.txt", "not a mod");
}

// Moves the game's folder and the mods folder from one base folder to
// another.
void move_inputs(const ProgramFolder& from, const ProgramFolder& to) {
  for (const auto folder : {&ProgramFolder::game_dir, &ProgramFolder::mods_dir}) {
    std::error_code failed;
    platform::rename((from.*folder)(), (to.*folder)(), failed);
    ASSERT_FALSE(failed) << path_text((from.*folder)()) << ": " << failed.message();
  }
}

// `text` with every mention of `base` written "{base}".
std::string without_base(std::string text, const fs::path& base) {
  const std::string spelt = path_text(base);
  for (std::size_t at; (at = text.find(spelt)) != std::string::npos;) text.replace(at, spelt.size(), "{base}");
  return text;
}

struct Outcome {
  std::string out, err;  // with the base folder's path as "{base}"
  int exit_code;
  std::string container;  // data3.pak without its time stamps; empty when there is none
};

// A run in `program` started from `cwd`, a short folder: the program works
// beside its executable wherever it is started, and Windows takes no
// current folder beyond MAX_PATH.
Outcome run_in(const ProgramFolder& program, const fs::path& cwd) {
  RunOptions options;
  options.input = "2\n2\n\n";
  options.cwd = cwd;
  const RunResult run = run_program(program.exe(), options);
  const fs::path archive = program.output_dir() / "data3.pak";
  const bool written = fs::is_regular_file(platform::status(archive));
  return {without_base(run.out, program.dir()), without_base(run.err, program.dir()), run.exit_code,
          written ? bytes_without_time_stamps(archive) : ""};
}

std::vector<std::string> sorted_listing(const fs::path& folder) {
  std::vector<std::string> names = listing_order(folder);
  std::sort(names.begin(), names.end());
  return names;
}

struct BaseFolderCase {
  const char* name;
  std::size_t length;         // of the base folder's path
  std::size_t copies_beyond;  // the longest working copy's path is longer
};

// The C runtime under std::filesystem failed the first two on Windows: it
// could not remove the working folder of the first, and listed the current
// folder for the mods folder of the second. The executable of the second
// stands at 259 characters, the longest path CreateProcessW starts a
// program from.
const BaseFolderCase BASE_FOLDER_CASES[] = {
    {"mods folder at 251 characters, working folder at 256", 234, 256},
    {"mods folder at 261 characters, working folder at 266", 244, 266},
    {"base folder at 320 characters, working copies beyond 400", 320, 400},
};

TEST(LongPaths, RunsInLongBaseFoldersMatchARunInAShortOne) {
  TempDir cwd;
  ProgramFolder short_base;
  write_inputs(short_base);
  const Outcome reference = run_in(short_base, cwd.path());
  // The run to match really merged: every item had its turn, both conflicts
  // were asked, and data3.pak was written.
  ASSERT_EQ(reference.exit_code, 0);
  ASSERT_NE(reference.out.find(bare(UTILITY_FINISHED)), std::string::npos) << reference.out;
  for (const std::string& item : listing_order(short_base.mods_dir())) {
    EXPECT_NE(reference.out.find(processing(item)), std::string::npos) << item;
  }
  EXPECT_NE(reference.out.find(parameter_conflict("Jump")), std::string::npos) << reference.out;
  EXPECT_NE(reference.out.find(file_conflict(LONG_MEMBER)), std::string::npos) << reference.out;
  EXPECT_NE(reference.out.find(added_to_archive(LONG_MEMBER)), std::string::npos) << reference.out;

  for (const BaseFolderCase& c : BASE_FOLDER_CASES) {
    SCOPED_TRACE(c.name);
    const ProgramFolder program(c.length);
    ASSERT_EQ(path_text(program.dir()).size(), c.length);
    ASSERT_GT(path_text(program.temp_dir() / (LONG_MOD + "_" + LONG_MEMBER_NAME)).size(), c.copies_beyond);
    ASSERT_NO_FATAL_FAILURE(move_inputs(short_base, program));
    const Outcome outcome = run_in(program, cwd.path());
    // The clean-up leaves nothing: no working folder, and data3.pak alone
    // in the output folder.
    EXPECT_EQ(sorted_listing(program.dir()),
              (std::vector<std::string>{"01_Original_Game_File", "02_Put_Mods_Here", "OUTPUT_Merged_Mod",
                                        path_text(program.exe().filename())}));
    EXPECT_EQ(listing_order(program.output_dir()), std::vector<std::string>{"data3.pak"});
    ASSERT_NO_FATAL_FAILURE(move_inputs(program, short_base));

    // Paths are shown in their ordinary form, never with a \\?\ prefix:
    // "{base}" stands for them all.
    EXPECT_EQ(outcome.out, reference.out);
    EXPECT_EQ(outcome.err, reference.err);
    EXPECT_EQ(outcome.exit_code, reference.exit_code);
    EXPECT_TRUE(outcome.container == reference.container) << "data3.pak differs";
  }
}

}  // namespace
