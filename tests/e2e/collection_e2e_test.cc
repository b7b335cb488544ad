// Step 1 through the real program while its workers share the mods: a run
// on one CPU, a run on all of them and runs that the system refuses threads
// print the same transcript and write the same data3.pak, and Ctrl+C while several mods are being unpacked ends
// the run with the clean-up and nothing else.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/types.h"
#include "e2e/cpu_limit.h"
#include "support/console_texts.h"
#include "support/zip_check.h"
#include "support/program_runner.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string SCRIPT_PATH = "scripts/player/player_variables.scr";
const std::string BASE = "Param(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\nParam(\"Stamina\", 100);\n";

std::string script_with(const std::string& jump, const std::string& speed, const std::string& stamina) {
  return "Param(\"Jump\", " + jump + ");\nParam(\"Speed\", " + speed + ");\nParam(\"Stamina\", " + stamina + ");\n";
}

ZipFixtureEntry deflated(const std::string& name, const std::string& data) {
  return {.name = name, .data = data, .method = 8};
}

class CollectionEndToEnd : public testing::Test {
 protected:
  ProgramFolder program;

  CollectionEndToEnd() { write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_PATH, BASE}})); }

  // Mods of every kind, slow and fast, with a failing one, a nested
  // container, a conflict on a parameter and one on a file, so that the
  // transcript holds questions whose options follow the walk's order; the
  // run's input answers them.
  RunOptions write_mods_of_every_kind() {
    const fs::path mods = program.mods_dir();
    write_file(mods / "Big.zip",
               build_zip({deflated(SCRIPT_PATH, script_with("2.0", "1.5", "100")),
                          deflated("textures/big.dds", text_bytes(12u << 20)), deflated("ui/shared.txt", "from Big")}));
    write_file(mods / "Nested.zip",
               build_zip({{"readme.txt", "outer"},
                          {"data/inner.pak", build_zip({{SCRIPT_PATH, script_with("2.0", "1.8", "150")},
                                                        {"ui/shared.txt", "from Nested"}})}}));
    write_file(mods / "Broken.zip", "not a zip archive");
    write_file(mods / "Many.zip", [] {
      std::vector<ZipFixtureEntry> entries{{SCRIPT_PATH, script_with("3.0", "1.0", "100")}};
      for (int i = 0; i < 60; ++i)
        entries.push_back(deflated("data/f" + std::to_string(i) + ".txt", text_bytes(40000, i)));
      return build_zip(entries);
    }());
    write_file(mods / "extra_player_variables.scr", script_with("2.0", "1.0", "120"));
    write_file(mods / "notes.txt", "not a mod");
    RunOptions options;
    options.input = "1\n2\n1\n2\n1\n";
    return options;
  }
};

TEST_F(CollectionEndToEnd, OneCpuAndAllGiveTheSameTranscriptAndContainer) {
  const RunOptions options = write_mods_of_every_kind();
  std::string one_cpu_out;
  std::string one_cpu_container;
  {
    const CpuLimit limit(1);
    ASSERT_TRUE(limit.ok());
    const RunResult run = run_program(program.exe(), options);
    EXPECT_EQ(run.exit_code, 0);
    one_cpu_out = run.out;
    one_cpu_container = bytes_without_time_stamps(program.output_dir() / "data3.pak");
  }
  const RunResult run = run_program(program.exe(), options);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, one_cpu_out);
  EXPECT_TRUE(bytes_without_time_stamps(program.output_dir() / "data3.pak") == one_cpu_container);
  // Both really merged: every mod's lines are there, and the container tests
  // clean.
  for (const std::string& item : listing_order(program.mods_dir())) {
    EXPECT_NE(run.out.find(processing(item)), std::string::npos);
  }
  EXPECT_NE(run.out.find("  -> ERROR processing 'Broken.zip': "), std::string::npos);
  EXPECT_NE(run.out.find("=== Utility finished successfully! ==="), std::string::npos) << run.out;
  std::string output;
  EXPECT_EQ(unzip_test(program.output_dir() / "data3.pak", &output), 0) << output;
}

#ifndef _WIN32
// Hands the program's folder and all in it to nobody, who runs the program
// under a process limit.
bool give_to_nobody(const fs::path& dir) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || ::chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return false;
  }
  return true;
}

// Whether this test may run the program as nobody under a process limit.
bool can_limit_processes() {
  return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr && fs::exists("/usr/bin/prlimit") &&
         fs::exists("/usr/bin/setpriv");
}
#endif

// Under a limit on the user's processes (as in a container with a low pids
// limit) the system refuses threads: allowed no thread beside the main one,
// one or two, the program still finishes the run as it does on one CPU.
TEST_F(CollectionEndToEnd, RefusedThreadsGiveTheTranscriptAndContainerOfOneCpu) {
#ifdef _WIN32
  GTEST_SKIP() << "a limit on a user's processes is Linux's (RLIMIT_NPROC)";
#else
  if (!can_limit_processes()) GTEST_SKIP() << "needs root, the user nobody, prlimit and setpriv";
  RunOptions options = write_mods_of_every_kind();
  std::string one_cpu_out;
  std::string one_cpu_container;
  {
    const CpuLimit limit(1);
    ASSERT_TRUE(limit.ok());
    const RunResult run = run_program(program.exe(), options);
    EXPECT_EQ(run.exit_code, 0);
    one_cpu_out = run.out;
    one_cpu_container = bytes_without_time_stamps(program.output_dir() / "data3.pak");
  }
  for (const unsigned processes : {1u, 2u, 3u}) {
    SCOPED_TRACE("processes allowed: " + std::to_string(processes));
    ASSERT_TRUE(give_to_nobody(program.dir()));
    options.nobody_process_limit = processes;
    const RunResult run = run_program(program.exe(), options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, one_cpu_out);
    EXPECT_TRUE(bytes_without_time_stamps(program.output_dir() / "data3.pak") == one_cpu_container);
    EXPECT_FALSE(fs::exists(program.temp_dir()));
  }
#endif
}

// Every mod holds a big Deflate member, so all of them are being unpacked
// when Ctrl+C comes during the first one's lines.
TEST_F(CollectionEndToEnd, CtrlCWhileSeveralModsAreUnpackedCleansUpAndStops) {
  const std::string mod = build_zip({deflated("textures/big.dds", text_bytes(48u << 20)), {SCRIPT_PATH, BASE}});
  for (const char* name : {"A.zip", "B.zip", "C.zip", "D.zip", "E.zip"}) write_file(program.mods_dir() / name, mod);
  const std::string first = listing_order(program.mods_dir()).front();
  const std::string head = FOLDER_CHECK + STEP1 + processing(first) + FALLBACK;

  RunOptions options;
  options.interrupt_when_output_ends_with = head;
  options.time_limit = std::chrono::seconds(120);
  const RunResult run = run_program(program.exe(), options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_NE(run.exit_code, 0);
  ASSERT_TRUE(run.out.starts_with(head)) << run.out;
  ASSERT_TRUE(run.out.ends_with(CLEANUP)) << run.out;
  // Between the two, at most lines of step 1 that were due before Ctrl+C
  // was noticed; no error, no later step, no final wait.
  const std::string between = run.out.substr(head.size(), run.out.size() - head.size() - CLEANUP.size());
  for (const char* not_there : {"ERROR", "critical", "Step 2", "Press Enter"}) {
    EXPECT_EQ(between.find(not_there), std::string::npos) << not_there << " in: " << between;
  }
  EXPECT_FALSE(fs::exists(program.temp_dir()));
  EXPECT_FALSE(fs::exists(program.output_dir() / "data3.pak"));
}

}  // namespace
