// The real program under a limit of its address space, from 256 MiB down to
// 64 MiB, with a 7z mod of many large members (a few hundred MiB of repeated
// bytes in a small archive, whose decoder needs a large dictionary): every
// run ends by itself with status 0 and the final prompt, and leaves no
// working folder, whether it merges, fails the mod or ends in a critical
// error for want of memory. Thread stacks and the allocator's arenas count
// against the limit too, so that the system refuses threads as well.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/console_texts.h"
#include "support/program_runner.h"
#include "support/sanitized_build.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;

const std::string SCRIPT_PATH = "scripts/player/player_variables.scr";

class MemoryLimit : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "an address-space limit needs Linux's prlimit";
#else
    if (SANITIZED) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs /usr/bin/prlimit";
#endif
    write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_PATH, "Param(\"Speed\", 1);\n"}}));
    const fs::path staging = scratch.path() / "mod";
    for (int i = 0; i < 300; ++i) {
      write_file(staging / ("textures/t" + std::to_string(i) + ".bin"), std::string(1u << 20, static_cast<char>('a' + i % 26)));
    }
    write_file(staging / SCRIPT_PATH, "Param(\"Speed\", 2);\n");
    pack_7z_from_folder(staging, program.mods_dir() / "big.7z");
  }

  TempDir scratch;
  ProgramFolder program;
};

TEST_F(MemoryLimit, EveryRunEndsWithTheFinalPromptAndNoWorkingFolder) {
  for (const std::uint64_t mib : {256, 160, 96, 64}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::to_string(mib) + " MiB, run " + std::to_string(round + 1));
      RunOptions options;
      options.input = "\n";
      options.address_space_limit = mib << 20;
      options.time_limit = std::chrono::seconds(120);
      const RunResult run = run_program(program.exe(), options);
      EXPECT_FALSE(run.timed_out);
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_TRUE(run.out.ends_with(texts::FINAL_WAIT)) << run.out;
      EXPECT_EQ(run.out.find("bad_alloc"), std::string::npos) << run.out;
      EXPECT_FALSE(fs::exists(program.temp_dir()));
    }
  }
}

}  // namespace
