// A disk that fills up while working copies are written is no fault of the
// mod being read: the run ends through its failure handler, names the copy
// (or the nested container being unpacked) and the system's cause, removes
// the working folder and writes no container, so an earlier data3.pak stays
// as it was. A copy whose name the system refuses stays that mod's own error.
//
// The full disk is a file-size limit in the child (SIGXFSZ ignored), so a
// write beyond it fails with EFBIG as a full disk fails with ENOSPC; only
// the Linux runner can set one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "common/path_text.h"
#include "support/console_texts.h"
#include "support/in_listing_order.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

const std::string BASE = "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";
const std::string CHANGED = "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", 1.5);\n";
const std::string EARLIER_CONTAINER = "the data3.pak of an earlier run";
constexpr std::uint64_t FILE_SIZE_LIMIT = 64 * 1024;
// What the system says of a write beyond that limit.
const std::string FULL_DISK_CAUSE = std::error_code(EFBIG, std::generic_category()).message();

// Every byte a different neighbour, so nothing in the way can shrink it.
std::string bytes_beyond_the_limit() {
  std::string bytes(4 * FILE_SIZE_LIMIT, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 509);
  return bytes;
}

class FullDisk : public testing::Test {
 protected:
  ProgramFolder program;

  FullDisk() {
    write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}}));
    write_file(program.output_dir() / "data3.pak", EARLIER_CONTAINER);
    // Another mod whose lines appear only when the folder lists it first.
    write_file(program.mods_dir() / "Other.zip", build_zip({{"ui/logo.dds", "small"}}));
  }
  std::string other_mod_lines() const { return processing("Other.zip") + FALLBACK + additional("ui/logo.dds"); }

  // The run stops at `failing_item`: the lines of the items listed before it,
  // then its own `item_lines`, then the run's failure handler for `copy`.
  std::string stopped_run(const std::string& failing_item, const std::string& item_lines,
                          const std::string& copy) const {
    return stopped_run_by(failing_item, item_lines, "cannot write '" + path_text(program.temp_dir() / copy) + "'");
  }
  // The same, the handler saying `what` could not be written.
  std::string stopped_run_by(const std::string& failing_item, const std::string& item_lines,
                             const std::string& what) const {
    std::string text = FOLDER_CHECK + STEP1;
    for (const std::string& name : listing_order(program.mods_dir())) {
      if (name == failing_item) break;
      text += other_mod_lines();
    }
    return text + processing(failing_item) + item_lines + critical_error(what + ": " + FULL_DISK_CAUSE) + CLEANUP +
           FINAL_WAIT;
  }

  void expect_no_trace_left(const RunResult& run, const std::string& copy) const {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("StorageFailure"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(copy), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(program.temp_dir()));
    EXPECT_EQ(read_file(program.output_dir() / "data3.pak"), EARLIER_CONTAINER);
  }

  RunResult run_with_full_disk() const {
    RunOptions options;
    options.file_size_limit = FILE_SIZE_LIMIT;
    return run_program(program.exe(), options);
  }
};

TEST_F(FullDisk, WhileAnArchiveMemberIsCopiedEndsTheRun) {
  if (ON_WINDOWS) GTEST_SKIP() << "a file-size limit needs the Linux runner";
  write_file(program.mods_dir() / "Big.zip",
             build_zip({{SCRIPT_MEMBER, CHANGED}, {"textures/big.dds", bytes_beyond_the_limit()}}));
  const RunResult run = run_with_full_disk();
  EXPECT_EQ(run.out, stopped_run("Big.zip", FALLBACK + extracted(SCRIPT_MEMBER), "Big.zip_big.dds"));
  expect_no_trace_left(run, "Big.zip_big.dds");
}

TEST_F(FullDisk, WhileALooseScriptIsCopiedEndsTheRun) {
  if (ON_WINDOWS) GTEST_SKIP() << "a file-size limit needs the Linux runner";
  write_file(program.mods_dir() / "player_variables.scr", CHANGED + "// " + bytes_beyond_the_limit() + "\n");
  const RunResult run = run_with_full_disk();
  const std::string copy = "player_variables.scr.PLAYER_VARS.scr";
  EXPECT_EQ(run.out, stopped_run("player_variables.scr", "", copy));
  expect_no_trace_left(run, copy);
}

// A compressed .pak inside a mod is unpacked into a staging file first; the
// message names it as the item's lines do, the .pak in its mod, not by the
// staging file's own name.
TEST_F(FullDisk, WhileANestedContainerIsUnpackedEndsTheRunNamingIt) {
  if (ON_WINDOWS) GTEST_SKIP() << "a file-size limit needs the Linux runner";
  const fs::path mod = program.mods_dir() / "Nested.zip";
  ZipFixtureEntry inner;
  inner.name = "inner.pak";
  inner.data = build_zip({{SCRIPT_MEMBER, CHANGED}, {"textures/big.dds", bytes_beyond_the_limit()}});
  inner.method = 8;
  write_file(mod, build_zip({inner}));
  const RunResult run = run_with_full_disk();
  EXPECT_EQ(run.out, stopped_run_by("Nested.zip", found_pak("inner.pak"),
                                    "cannot unpack 'inner.pak' in '" + path_text(mod) + "' into the working folder"));
  expect_no_trace_left(run, "inner.pak");
  EXPECT_EQ(run.out.find("staging"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("staging"), std::string::npos) << run.err;
}

// The same mods on a disk with room: the run writes the container, so the
// full-disk runs above stop for the disk alone.
TEST_F(FullDisk, WithRoomTheSameModsAreMerged) {
  write_file(program.mods_dir() / "Big.zip",
             build_zip({{SCRIPT_MEMBER, CHANGED}, {"textures/big.dds", bytes_beyond_the_limit()}}));
  const RunResult run = run_program(program.exe());
  EXPECT_NE(run.out.find(UTILITY_FINISHED), std::string::npos) << run.out;
  const WalkedZip walked = walk_zip(program.output_dir() / "data3.pak");
  ASSERT_EQ(walked.members.size(), 3u);
  EXPECT_EQ(walked.members[1].name, "textures/big.dds");
  EXPECT_EQ(walked.members[1].content, bytes_beyond_the_limit());
}

struct LongNameCase {
  const char* name;
  std::size_t length;     // of the member's last name
  std::size_t data_size;  // beyond 64 KiB it is made in the staging folder and moved into place
};

class LongCopyName : public FullDisk, public testing::WithParamInterface<LongNameCase> {};

// What the system says of a name longer than it holds, on every system.
const std::string TOO_LONG_CAUSE = std::make_error_code(std::errc::filename_too_long).message();

// A member whose copy name is longer than any file system here allows: the
// system refuses the name, which is the mod's doing. Its item fails with its
// error line, which says the name is too long, the walk goes on and the run
// merges what it found.
TEST_P(LongCopyName, FailsOnlyItsItemSayingSo) {
  const std::string long_name = "textures/" + std::string(GetParam().length, 'n') + ".dds";
  write_file(program.mods_dir() / "Long.zip",
             build_zip({{SCRIPT_MEMBER, CHANGED}, {long_name, std::string(GetParam().data_size, 'p')}}));
  const RunResult run = run_program(program.exe());
  const std::string error_head = item_error_head("Long.zip");
  const std::size_t error_at = run.out.find(error_head);
  ASSERT_NE(error_at, std::string::npos) << run.out;
  const std::string error_line = run.out.substr(error_at, run.out.find('\n', error_at) + 1 - error_at);
  EXPECT_NE(error_line.find(std::string(200, 'n')), std::string::npos) << error_line;
  EXPECT_TRUE(error_line.ends_with(".dds': " + TOO_LONG_CAUSE + ".\n")) << error_line;

  std::string step1 = STEP1;
  for (const std::string& lines :
       in_listing_order(listing_order(program.mods_dir()),
                        {{"Long.zip", processing("Long.zip") + FALLBACK + extracted(SCRIPT_MEMBER) + error_line},
                         {"Other.zip", other_mod_lines()}})) {
    step1 += lines;
  }
  const fs::path archive = program.output_dir() / "data3.pak";
  EXPECT_EQ(run.out, FOLDER_CHECK + step1 + STEP2 + applied("Speed", "Long.zip") + STEP3 +
                         auto_added("ui/logo.dds", "Other.zip") + step4_head(archive) +
                         added_to_archive("ui/logo.dds") + success(archive) + CLEANUP + FINAL_WAIT);
  EXPECT_EQ(run.exit_code, 0);
}

// A refused name among many small members, whose copies the workers make
// while the walk goes on naming the next ones: the copies named after it,
// which a walk one copy at a time would never have made, are gone before
// the walk goes on, and so are their names. A later mod whose copy's name
// one of them held (the rule gives "Long.zip_xK.zip_y.txt" to both) gets
// it as its own, without a suffix. Seen at the question that mod brings.
TEST_F(FullDisk, ARefusedNameTakesBackTheCopiesNamedAfterIt) {
  std::string later;  // a mod the folder lists after Long.zip
  for (int k = 0; later.empty(); ++k) {
    const std::string candidate = "Long.zip_x" + std::to_string(k) + ".zip";
    write_file(program.mods_dir() / "Long.zip", "");
    write_file(program.mods_dir() / candidate, "");
    const std::vector<std::string> order = listing_order(program.mods_dir());
    if (std::find(order.begin(), order.end(), "Long.zip") < std::find(order.begin(), order.end(), candidate)) {
      later = candidate;
    } else {
      fs::remove(program.mods_dir() / candidate);
    }
  }
  const std::string shared = later.substr(std::string("Long.zip_").size()) + "_y.txt";
  std::vector<ZipFixtureEntry> members = {{SCRIPT_MEMBER, CHANGED}, {"a/first.txt", "first"},
                                   {"textures/" + std::string(300, 'n') + ".dds", "refused"},
                                   {"z/" + shared, "made ahead"}};
  for (int i = 0; i < 3000; ++i) members.push_back({"many/f" + std::to_string(i) + ".txt", "small"});
  write_file(program.mods_dir() / "Long.zip", build_zip(members));
  const std::string LATER_SCRIPT = "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", 2.5);\n";
  write_file(program.mods_dir() / later, build_zip({{SCRIPT_MEMBER, LATER_SCRIPT}, {"y.txt", "later"}}));

  std::vector<std::string> copies;
  RunOptions options;
  options.input = "1\n\n";
  options.pause_when_output_ends_with = prompt(2);
  options.on_pause = [&] { copies = listing_order(program.temp_dir()); };
  const RunResult run = run_program(program.exe(), options);
  // Long.zip's lines end at its error, as they do one copy at a time.
  const std::size_t error_at = run.out.find(item_error_head("Long.zip"));
  ASSERT_NE(error_at, std::string::npos) << run.out;
  const std::size_t lines_at = run.out.find(processing("Long.zip"));
  const std::string lines = run.out.substr(lines_at, run.out.find('\n', error_at) + 1 - lines_at);
  EXPECT_TRUE(lines.starts_with(processing("Long.zip") + FALLBACK + extracted(SCRIPT_MEMBER) + additional("a/first.txt") +
                                item_error_head("Long.zip")))
      << lines;
  EXPECT_TRUE(lines.ends_with(".dds': " + TOO_LONG_CAUSE + ".\n")) << lines;
  std::sort(copies.begin(), copies.end());
  const std::vector<std::string> expected = {"Long.zip.PLAYER_VARS.scr", "Long.zip_first.txt", later + ".PLAYER_VARS.scr",
                                             later + "_y.txt", "Other.zip_logo.dds"};
  std::vector<std::string> without_own_folders;
  for (const std::string& name : copies) {
    if (name.find('_') != std::string::npos) without_own_folders.push_back(name);
  }
  EXPECT_EQ(without_own_folders, expected);
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Names, LongCopyName,
                         testing::Values(LongNameCase{"Of300Characters", 300, 6},
                                         LongNameCase{"Of4000Characters", 4000, 6},
                                         LongNameCase{"Of4000CharactersStaged", 4000, 100 * 1024}),
                         [](const testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.name); });

}  // namespace
