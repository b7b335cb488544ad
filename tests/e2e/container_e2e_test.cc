// The writing of data3.pak end to end, through the real program: the same
// container whatever the number of CPUs, a write that fails, and Ctrl+C in
// the middle of a big member.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "e2e/cpu_limit.h"
#include "support/console_texts.h"
#include "support/program_runner.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string kBase = "Param(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";
const std::string kChanged = "Param(\"Jump\", 2.0);\nParam(\"Speed\", 1.5);\n";

class ContainerEndToEnd : public testing::Test {
 protected:
  ProgramFolder program;

  ContainerEndToEnd() { write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, kBase}})); }
  // One mod that changes Speed and brings `files` (sorted by path, as the
  // program writes them).
  void add_mod(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ZipFixtureEntry> entries{{SCRIPT_MEMBER, kChanged}};
    for (const auto& [path, content] : files) entries.push_back({path, content});
    write_file(program.mods_dir() / "Mod.zip", build_zip(entries));
  }
  fs::path archive() const { return program.output_dir() / "data3.pak"; }
  std::string step4(const std::vector<std::string>& added) const {
    std::string text = step4_head(archive());
    for (const std::string& path : added) text += added_to_archive(path);
    return text;
  }
  // The transcript from the step 4 heading on.
  static std::string from_step4(const std::string& out) {
    const std::size_t at = out.find(STEP4);
    return at == std::string::npos ? "(no step 4 in) " + out : out.substr(at);
  }
  void expect_members(const std::vector<std::string>& names) const {
    const WalkedZip walked = walk_zip(archive());
    std::vector<std::string> found;
    for (const WalkedMember& member : walked.members) found.push_back(member.name);
    EXPECT_EQ(found, names);
    std::string output;
    EXPECT_EQ(unzip_test(archive(), &output), 0) << output;
  }
};

// Also: a member of 64 MiB or more, which on a console shows a status line
// while it is written, leaves the transcript of a pipe as it is.
TEST_F(ContainerEndToEnd, TheContainerIsTheSameOnOneCpuAndOnAll) {
  std::vector<std::pair<std::string, std::string>> files{{"a/big.txt", repetitive_bytes(64u << 20)},
                                                         {"a/empty.txt", ""},
                                                         {"a/noise.dds", incompressible_bytes(700 * 1024)},
                                                         {"a/pattern.bin", repetitive_bytes(400 * 1024)},
                                                         {"a/table.scr", text_bytes(1200 * 1024 + 11)}};
  for (int i = 0; i < 30; ++i) files.emplace_back("b/small" + std::to_string(10 + i) + ".txt", text_bytes(50 * i, i));
  add_mod(files);
  std::vector<std::string> added;
  for (const auto& file : files) added.push_back(file.first);
  const std::string expected_tail = step4(added) + ARCHIVE_CREATED;

  std::string one_cpu;
  {
    const CpuLimit limit(1);
    ASSERT_TRUE(limit.ok());
    const RunResult run = run_program(program.exe());
    EXPECT_EQ(from_step4(run.out).substr(0, expected_tail.size()), expected_tail);
    one_cpu = bytes_without_time_stamps(archive());
  }
  const RunResult run = run_program(program.exe());
  EXPECT_EQ(from_step4(run.out).substr(0, expected_tail.size()), expected_tail);
  EXPECT_TRUE(bytes_without_time_stamps(archive()) == one_cpu);
  EXPECT_EQ(walk_zip(archive()).members.size(), files.size() + 1);
}

#ifndef _WIN32
TEST_F(ContainerEndToEnd, AWriteThatFailsEndsInTheFailureReportNamingDataPak) {
  add_mod({{"a.bin", incompressible_bytes(200 * 1024, 1)},
           {"b.bin", incompressible_bytes(200 * 1024, 2)},
           {"c.bin", incompressible_bytes(200 * 1024, 3)}});
  RunOptions options;
  options.input = "\n";
  // Room for every working copy, not for the container of all three.
  options.file_size_limit = 500 * 1024;
  const RunResult run = run_program(program.exe(), options);
  const std::string cause = "cannot write '" + path_text(archive()) + "': " + std::strerror(EFBIG);
  EXPECT_EQ(from_step4(run.out),
            step4({"a.bin", "b.bin"}) + critical_error(cause) + CLEANUP + FINAL_WAIT);
  EXPECT_NE(run.err.find(REPORT_DESCRIPTION + cause), std::string::npos) << run.err;
  EXPECT_EQ(run.exit_code, 0);
  // The member cut short gave its place back to the central directory.
  expect_members({SCRIPT_MEMBER, "a.bin", "b.bin"});
}
#endif

TEST_F(ContainerEndToEnd, CtrlCWhileABigMemberIsWrittenLeavesTheMembersBeforeIt) {
  add_mod({{"a.txt", "written before"}, {"big.bin", incompressible_bytes(64u << 20)}, {"c.txt", "never reached"}});
  // Two workers take long enough over 64 MiB of noise for Ctrl+C to land in
  // the middle of it.
  const CpuLimit limit(2);
  ASSERT_TRUE(limit.ok());
  RunOptions options;
  options.interrupt_when_output_ends_with = added_to_archive("a.txt");
  const RunResult run = run_program(program.exe(), options);
  EXPECT_EQ(from_step4(run.out), step4({"a.txt"}) + CLEANUP);
  EXPECT_NE(run.exit_code, 0);
  expect_members({SCRIPT_MEMBER, "a.txt"});
}

}  // namespace
