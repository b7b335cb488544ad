// Additional files compressed ahead, while the mods are still collected,
// change nothing a player sees: the program and its test build without
// compression ahead (mod_merger_without_ahead) print the same transcript and
// write the same data3.pak on one CPU and on all; a working copy the player
// changes while a question waits goes in as it is then; Ctrl+C and a full
// disk while files are compressed ahead leave what they leave without it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

const std::string BASE = "Param(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";

std::string script_with(const std::string& speed) { return "Param(\"Jump\", 2.0);\nParam(\"Speed\", " + speed + ");\n"; }

ZipFixtureEntry deflated(const std::string& name, const std::string& data) {
  return {.name = name, .data = data, .method = 8};
}

// The pack the program keeps in its working folder while it compresses ahead.
fs::path pack_of(const ProgramFolder& program) { return program.temp_dir() / "packed" / "members.pack"; }

class CompressionAhead : public testing::Test {
 protected:
  ProgramFolder program;

  CompressionAhead() { write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}})); }

  // Puts the program with compression ahead on (the real one) or off (the
  // test build) into the program's folder.
  // The old one goes first: an executable that has just run may not be
  // written over at once.
  void use_program(bool ahead) const {
    fs::remove(program.exe());
    fs::copy_file(ahead ? MOD_MERGER_EXE : MOD_MERGER_WITHOUT_AHEAD_EXE, program.exe());
  }
  RunResult run(bool ahead, const RunOptions& options = {}) const {
    use_program(ahead);
    return run_program(program.exe(), options);
  }
  std::string container() const { return bytes_without_time_stamps(program.output_dir() / "data3.pak"); }
};

// Big members of many pieces, small ones, one path in two mods (a question),
// a parameter conflict, a nested container and a mod that fails.
TEST_F(CompressionAhead, OnAndOffOneCpuAndAllGiveTheSameTranscriptAndContainer) {
  const fs::path mods = program.mods_dir();
  write_file(mods / "Big.zip", build_zip({deflated(SCRIPT_MEMBER, script_with("1.5")),
                                          deflated("textures/big.dds", text_bytes(3u << 20)),
                                          deflated("textures/noise.dds", incompressible_bytes(700000)),
                                          {"ui/shared.txt", "from Big"}}));
  write_file(mods / "Nested.zip",
             build_zip({{"data/inner.pak", build_zip({{SCRIPT_MEMBER, script_with("1.8")},
                                                      deflated("ui/shared.txt", text_bytes(300000, 7))})}}));
  write_file(mods / "Many.zip", [] {
    std::vector<ZipFixtureEntry> entries{{SCRIPT_MEMBER, BASE}};
    for (int i = 0; i < 40; ++i) entries.push_back(deflated("data/f" + std::to_string(i) + ".txt", text_bytes(20000 * i, i)));
    return build_zip(entries);
  }());
  write_file(mods / "Broken.zip", "not a zip archive");
  RunOptions options;
  options.input = "2\n1\n\n";
  std::string first_out;
  std::string first_container;
  for (const std::size_t cpus : {std::size_t{1}, std::size_t{0}}) {
    for (const bool ahead : {true, false}) {
      SCOPED_TRACE(testing::Message() << "cpus " << cpus << ", ahead " << ahead);
      std::optional<CpuLimit> limit;
      if (cpus > 0) {
        ASSERT_TRUE(limit.emplace(cpus).ok());
      }
      const RunResult result = run(ahead, options);
      EXPECT_EQ(result.exit_code, 0);
      ASSERT_NE(result.out.find(UTILITY_FINISHED), std::string::npos) << result.out;
      if (first_out.empty()) {
        first_out = result.out;
        first_container = container();
        continue;
      }
      EXPECT_EQ(result.out, first_out);
      EXPECT_TRUE(container() == first_container);
    }
  }
  std::string output;
  EXPECT_EQ(unzip_test(program.output_dir() / "data3.pak", &output), 0) << output;
}

// Waits until the pack has stopped growing, so that the one file offered
// has been compressed ahead by the time the test changes its copy.
bool pack_settled(const ProgramFolder& program) {
  std::uintmax_t last = 0;
  for (int stable = 0, round = 0; round < 300; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code unknown;
    const std::uintmax_t size = fs::file_size(pack_of(program), unknown);
    if (unknown || size == 0) continue;
    stable = size == last ? stable + 1 : 0;
    last = size;
    if (stable == 4) return true;
  }
  return false;
}

void overwrite_in_place(const fs::path& path, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Change {
  const char* name;
  std::string bytes;                                      // the copy's bytes after the change
  std::function<void(const fs::path&, const std::string&)> make;  // changes the copy at the path to them
};

// A question waits while the copy of textures/big.dds is compressed ahead;
// then the player changes the copy. data3.pak holds it as changed.
TEST_F(CompressionAhead, ACopyChangedDuringAQuestionIsWrittenAsItIsThen) {
  const std::string original = incompressible_bytes(600000, 3);
  std::string flipped = original;
  flipped[300000] = static_cast<char>(flipped[300000] ^ 0x5a);
  const std::vector<Change> changes = {
      {"changed in place, same size", flipped, overwrite_in_place},
      {"grown", original + "more bytes at the end", [](const fs::path& path, const std::string& bytes) {
         std::ofstream(path, std::ios::binary | std::ios::app) << bytes.substr(600000);
       }},
      {"replaced by a new file", text_bytes(600000, 9), [](const fs::path& path, const std::string& bytes) {
         write_file(path.string() + ".new", bytes);
         fs::rename(path.string() + ".new", path);
       }},
  };
  write_file(program.mods_dir() / "A.zip",
             build_zip({{SCRIPT_MEMBER, script_with("1.5")}, deflated("textures/big.dds", original)}));
  write_file(program.mods_dir() / "B.zip", build_zip({{SCRIPT_MEMBER, script_with("1.8")}}));
  const fs::path copy = program.temp_dir() / "A.zip_big.dds";
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    bool settled = false;
    RunOptions options;
    options.input = "1\n\n";
    options.pause_when_output_ends_with = prompt(2);
    options.on_pause = [&] {
      settled = pack_settled(program);
      change.make(copy, change.bytes);
    };
    const RunResult result = run(true, options);
    ASSERT_TRUE(settled) << "nothing was compressed ahead";
    ASSERT_NE(result.out.find(UTILITY_FINISHED), std::string::npos) << result.out;
    const WalkedZip walked = walk_zip(program.output_dir() / "data3.pak");
    ASSERT_EQ(walked.members.size(), 2u);
    EXPECT_EQ(walked.members[1].name, "textures/big.dds");
    EXPECT_TRUE(walked.members[1].content == change.bytes);
    std::string output;
    EXPECT_EQ(unzip_test(program.output_dir() / "data3.pak", &output), 0) << output;
  }
}

// Every mod holds big members, so that files are being compressed ahead
// when Ctrl+C comes after the first mod's line for a.dds: b.dds, four times
// its size, is still being unpacked then, so no later line can arrive with
// that one and pass the moment by.
TEST_F(CompressionAhead, CtrlCWhileFilesAreCompressedAheadCleansUpAndStops) {
  const std::string mod = build_zip({{SCRIPT_MEMBER, BASE}, deflated("textures/a.dds", text_bytes(24u << 20, 1)),
                                     deflated("textures/b.dds", text_bytes(96u << 20, 2))});
  for (const char* name : {"A.zip", "B.zip", "C.zip", "D.zip"}) write_file(program.mods_dir() / name, mod);
  const std::string first = listing_order(program.mods_dir()).front();
  const std::string head = FOLDER_CHECK + STEP1 + processing(first) + FALLBACK + extracted(SCRIPT_MEMBER) +
                           additional("textures/a.dds");
  RunOptions options;
  options.interrupt_when_output_ends_with = head;
  options.time_limit = std::chrono::seconds(120);
  const RunResult result = run(true, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_NE(result.exit_code, 0);
  ASSERT_TRUE(result.out.starts_with(head)) << result.out;
  ASSERT_TRUE(result.out.ends_with(CLEANUP)) << result.out;
  const std::string between = result.out.substr(head.size(), result.out.size() - head.size() - CLEANUP.size());
  for (const char* not_there : {"ERROR", "critical", "Step 2", "Press Enter"}) {
    EXPECT_EQ(between.find(not_there), std::string::npos) << not_there << " in: " << between;
  }
  EXPECT_FALSE(fs::exists(program.temp_dir()));
  EXPECT_FALSE(fs::exists(program.output_dir() / "data3.pak"));
}

// A file-size limit stands for a full disk (full_disk_e2e_test.cc). The
// pack outgrows it long before any working copy or data3.pak does, and the
// run goes exactly as without compression ahead: stopped in step 1 by a copy
// too big, or in step 4 by data3.pak.
struct FullDiskCase {
  const char* name;
  std::size_t big_copy;  // bytes of the last member; 0 for none
};

class CompressionAheadFullDisk : public CompressionAhead, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(CompressionAheadFullDisk, LeavesWhatItLeavesWithout) {
  if (ON_WINDOWS) GTEST_SKIP() << "a file-size limit needs the Linux runner";
  constexpr std::uint64_t LIMIT = 256 * 1024;
  std::vector<ZipFixtureEntry> entries{{SCRIPT_MEMBER, script_with("1.5")}};
  for (int i = 0; i < 8; ++i) entries.push_back(deflated("data/n" + std::to_string(i) + ".bin", incompressible_bytes(100000, i)));
  if (GetParam().big_copy > 0) entries.push_back(deflated("data/big.bin", incompressible_bytes(GetParam().big_copy, 99)));
  write_file(program.mods_dir() / "Mod.zip", build_zip(entries));
  write_file(program.output_dir() / "data3.pak", "an earlier run's data3.pak");
  RunOptions options;
  options.file_size_limit = LIMIT;
  const RunResult with = run(true, options);
  const bool container_with = fs::exists(program.output_dir() / "data3.pak");
  const std::string left_with = container_with ? read_file(program.output_dir() / "data3.pak") : "";
  EXPECT_FALSE(fs::exists(program.temp_dir()));
  write_file(program.output_dir() / "data3.pak", "an earlier run's data3.pak");
  const RunResult without = run(false, options);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.exit_code, without.exit_code);
  EXPECT_NE(with.out.find(CRITICAL_ERROR_HEAD), std::string::npos) << with.out;
  EXPECT_NE(with.out.find("File too large"), std::string::npos) << with.out;
  EXPECT_FALSE(fs::exists(program.temp_dir()));
  ASSERT_EQ(fs::exists(program.output_dir() / "data3.pak"), container_with);
  if (container_with) {
    EXPECT_EQ(read_file(program.output_dir() / "data3.pak").size(), left_with.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CompressionAheadFullDisk,
                         testing::Values(FullDiskCase{"ACopyInStep1", 400000}, FullDiskCase{"Data3PakInStep4", 0}),
                         [](const testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

}  // namespace
