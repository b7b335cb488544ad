// A solid 7z decoded part by part on every CPU changes nothing a player
// sees: the program and its test build that copies a 7z archive's members
// one after another (mod_merger_7z_in_turn), on one CPU and on all, print
// the same transcript, leave the same working copies at the first question
// and write the same data3.pak, for an archive of several LZMA2 blocks in
// several folders with members across the blocks' ends, empty ones,
// folders, a link, and a member named like a container that is passed
// over; and the same again when a block's data is damaged, in the first, a
// middle or the last block. Under a control group's memory limit a 7z of
// large dictionaries still merges, decoding fewer parts at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "e2e/cpu_limit.h"
#include "sevenz/reader.h"
#include "support/console_texts.h"
#include "support/program_runner.h"
#include "support/sanitized_build.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"
#ifndef _WIN32
#include "support/cgroup_scope.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace texts;

std::string script_with(const std::string& speed) { return "Param(\"Jump\", 2.0);\nParam(\"Speed\", " + speed + ");\n"; }

// Blocks of 100,000 bytes in folders of about 600 KB, so that blocks begin
// inside members and between decoding windows, and folders end inside the
// listing.
const std::string BLOCKS_AND_FOLDERS = "-m0=lzma2:d=64k:c=100000b -ms=600k";

// What one run leaves: its transcript, the working copies at its first
// question (name -> bytes), and data3.pak without its time stamps.
struct Outcome {
  std::string out;
  std::map<std::string, std::string> working_copies;
  std::string container;
};

class SolidSevenZip : public testing::Test {
 protected:
  ProgramFolder program;
  TempDir scratch;
  // Set, every file the program writes is held to this size, as a full disk
  // holds it (Linux only).
  std::optional<std::uint64_t> file_size_limit;

  // Two mods that disagree on a parameter, so that every run asks once,
  // after the 7z mod's lines whatever becomes of it.
  SolidSevenZip() {
    write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, script_with("1.0")}}));
    write_file(program.mods_dir() / "A.zip", build_zip({{SCRIPT_MEMBER, script_with("1.5")}}));
    write_file(program.mods_dir() / "B.zip", build_zip({{SCRIPT_MEMBER, script_with("1.8")}}));
  }

  fs::path mod() const { return program.mods_dir() / "Solid.7z"; }

  // Files of a few hundred KiB of both kinds, an empty one, an empty
  // folder, a link, and a member named like a container.
  void make_mod(const std::string& options) const {
    const fs::path staging = scratch.path() / "mod";
    for (int i = 0; i < 6; ++i) {
      const std::string bytes = i % 2 == 0 ? text_bytes(150000 + 70000 * i, i) : incompressible_bytes(90000 + 40000 * i, i);
      write_file(staging / ("textures/t" + std::to_string(i) + ".dds"), bytes);
    }
    write_file(staging / "sound/empty.wav", "");
    write_file(staging / "textures/t3.zip", incompressible_bytes(120000, 9));
    write_file(staging / "ui/small.txt", "a few bytes");
    fs::create_directories(staging / "unused/folder");
    make_host_links(staging, {{"textures/link.dds", "target.dds"}});
    pack_7z_from_folder(staging, mod(), options);
  }

  // Puts the program that decodes a 7z archive's parts side by side (the
  // real one) or its members in turn (the test build) into the folder.
  void use_program(bool side_by_side) const {
    fs::remove(program.exe());
    fs::copy_file(side_by_side ? MOD_MERGER_EXE : MOD_MERGER_7Z_IN_TURN_EXE, program.exe());
  }

  Outcome run(bool side_by_side, std::size_t cpus) const {
    use_program(side_by_side);
    std::optional<CpuLimit> limit;
    if (cpus > 0) {
      EXPECT_TRUE(limit.emplace(cpus).ok());
    }
    Outcome outcome;
    RunOptions options;
    options.input = "1\n\n";
    // A full disk ends the run before its question, so there is no pause
    // to wait for.
    if (!file_size_limit) options.pause_when_output_ends_with = prompt(2);
    options.on_pause = [&] { outcome.working_copies = working_copies(); };
    options.file_size_limit = file_size_limit;
    const RunResult result = run_program(program.exe(), options);
    EXPECT_EQ(result.exit_code, 0);
    outcome.out = result.out;
    if (fs::exists(program.output_dir() / "data3.pak")) {
      outcome.container = bytes_without_time_stamps(program.output_dir() / "data3.pak");
    }
    return outcome;
  }

  std::map<std::string, std::string> working_copies() const {
    std::map<std::string, std::string> copies;
    for (const fs::directory_entry& entry : fs::directory_iterator(program.temp_dir())) {
      if (entry.is_regular_file()) copies[entry.path().filename().string()] = read_file(entry.path());
    }
    return copies;
  }

  // Every run the same as the first: parts side by side and members in
  // turn, on one CPU and on all. Returns the first.
  Outcome expect_the_same_every_way() const {
    std::optional<Outcome> first;
    for (const std::size_t cpus : {std::size_t{1}, std::size_t{0}}) {
      for (const bool side_by_side : {false, true}) {
        SCOPED_TRACE(testing::Message() << "cpus " << cpus << ", parts side by side " << side_by_side);
        Outcome outcome = run(side_by_side, cpus);
        if (!first) {
          first = std::move(outcome);
          continue;
        }
        EXPECT_EQ(outcome.out, first->out);
        EXPECT_TRUE(outcome.working_copies == first->working_copies);
        EXPECT_TRUE(outcome.container == first->container);
      }
    }
    return *first;
  }
};

// The packed bytes of the parts of the mod's archive, as the reader finds them.
std::vector<ByteRange> part_ranges(const fs::path& archive) {
  const SevenZipReader reader = SevenZipReader::open_file(archive);
  std::vector<ByteRange> ranges;
  for (const SevenZipPart& part : reader.archive().parts) ranges.push_back(part.packed);
  return ranges;
}

// The packed bytes of the first part from `part` on, in the direction
// `step`, whose bytes belong to members the walk copies only (none named
// like a container), so that damage there fails the mod.
ByteRange copied_part(const fs::path& archive, std::ptrdiff_t part, std::ptrdiff_t step) {
  const SevenZipReader reader = SevenZipReader::open_file(archive);
  const SevenZipArchive& layout = reader.archive();
  for (; part >= 0 && part < static_cast<std::ptrdiff_t>(layout.parts.size()); part += step) {
    const SevenZipPart& candidate = layout.parts[static_cast<std::size_t>(part)];
    const bool copied_only = std::none_of(layout.entries.begin(), layout.entries.end(), [&](const SevenZipEntry& entry) {
      const SevenZipMember& member = layout.members[&entry - layout.entries.data()];
      return entry.name.ends_with(".zip") && member.folder == candidate.folder &&
             member.offset < candidate.offset + candidate.size && candidate.offset < member.offset + member.size;
    });
    if (copied_only) return candidate.packed;
  }
  ADD_FAILURE() << "no part holds copied members only";
  return {};
}

// The fixture is what the test is about: several folders, each of several
// parts, and a member whose bytes lie in two of them.
void expect_blocks_in_folders(const fs::path& archive) {
  const SevenZipReader reader = SevenZipReader::open_file(archive);
  const SevenZipArchive& layout = reader.archive();
  EXPECT_GE(layout.folders.size(), 2u);
  EXPECT_GE(layout.parts.size(), layout.folders.size() + 6);
  const bool spans = std::any_of(layout.members.begin(), layout.members.end(), [&](const SevenZipMember& member) {
    return std::any_of(layout.parts.begin(), layout.parts.end(), [&](const SevenZipPart& part) {
      return part.folder == member.folder && part.offset > member.offset && part.offset < member.offset + member.size;
    });
  });
  EXPECT_TRUE(spans) << "no member lies in two parts";
}

TEST_F(SolidSevenZip, PartsSideBySideAndMembersInTurnLeaveTheSameOnOneCpuAndOnAll) {
  make_mod(BLOCKS_AND_FOLDERS);
  expect_blocks_in_folders(mod());
  const Outcome outcome = expect_the_same_every_way();
  EXPECT_NE(outcome.out.find(additional("textures/t5.dds")), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(additional("sound/empty.wav")), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("t3.zip"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(UTILITY_FINISHED), std::string::npos) << outcome.out;
  // 7-Zip's own extraction is the oracle for the copies' bytes.
  for (const auto& [name, bytes] : extracted_by_7zz(mod())) {
    if (name.ends_with(".zip")) continue;  // passed over
    const std::string copy = "Solid.7z_" + fs::path(name).filename().string();
    EXPECT_TRUE(outcome.working_copies.count(copy) && outcome.working_copies.at(copy) == bytes) << copy;
  }
}

struct DamageCase {
  const char* label;
  double at;  // where among the parts the damaged one is, from the first (0) to the last (1)
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

class DamagedBlock : public SolidSevenZip, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedBlock, FailsTheModAsWithMembersInTurnOnOneCpuAndOnAll) {
  make_mod(BLOCKS_AND_FOLDERS);
  const auto last = static_cast<std::ptrdiff_t>(part_ranges(mod()).size()) - 1;
  const ByteRange range = copied_part(mod(), static_cast<std::ptrdiff_t>(GetParam().at * static_cast<double>(last)),
                                      GetParam().at == 1 ? -1 : 1);
  std::string bytes = read_file(mod());
  bytes[range.offset + range.size / 2] = static_cast<char>(bytes[range.offset + range.size / 2] ^ 0x55);
  write_file(mod(), bytes);
  const Outcome outcome = expect_the_same_every_way();
  EXPECT_NE(outcome.out.find(item_error_head("Solid.7z")), std::string::npos) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Blocks, DamagedBlock,
                         testing::Values(DamageCase{"First", 0}, DamageCase{"Middle", 0.5}, DamageCase{"Last", 1}),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

#ifndef _WIN32
// A disk that fills up while the parts write the copies ends the run after
// the lines it ends after when the members are copied in turn, naming the
// same copy, and leaves no working folder.
TEST_F(SolidSevenZip, AFullDiskEndsTheRunAsWithMembersInTurnOnOneCpuAndOnAll) {
  make_mod(BLOCKS_AND_FOLDERS);
  file_size_limit = 64 * 1024;
  const Outcome outcome = expect_the_same_every_way();
  EXPECT_NE(outcome.out.find(CRITICAL_ERROR_HEAD + "cannot write '"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(CLEANUP), std::string::npos) << outcome.out;
  EXPECT_TRUE(outcome.working_copies.empty());
  EXPECT_FALSE(fs::exists(program.temp_dir()));
}
#endif

#ifndef _WIN32
constexpr std::uint64_t MiB = 1 << 20;

// A heavy mod's 7z in small: twelve blocks of 8 MiB, each with a dictionary
// of 8 MiB. Held to 160 MiB, the program may give further decoders 20 MiB,
// two of them beside the first; with the machine's memory, one per block
// and CPU. The run merges the same either way, and its peak shows the
// decoders that ran at once. Needs root for the control group.
TEST_F(SolidSevenZip, UnderAMemoryLimitAHeavyModMergesDecodingFewerPartsAtOnce) {
  if (SANITIZED) GTEST_SKIP() << "a sanitizer's shadow memory does not fit 160 MiB";
  if (platform::usable_cpu_count() < 8) GTEST_SKIP() << "needs 8 CPUs to decode many parts at once";
  const fs::path staging = scratch.path() / "mod";
  for (int i = 0; i < 12; ++i) write_file(staging / ("textures/t" + std::to_string(i) + ".dds"), text_bytes(8 * MiB, i));
  pack_7z_from_folder(staging, mod(), "-m0=lzma2:d=8m:c=8m");
  ASSERT_GE(part_ranges(mod()).size(), 12u);
  CpuLimit eight(8);
  ASSERT_TRUE(eight.ok());
  RunOptions options;
  options.input = "1\n\n";
  const RunResult free = run_program(program.exe(), options);
  RunResult held;
  {
    const CgroupScope cgroup({"memory"}, {{"memory.limit_in_bytes", std::to_string(160 * MiB)}});
    if (!cgroup.ok()) GTEST_SKIP() << "this system lets the test make no cgroup v1 memory cgroup";
    held = run_program(program.exe(), options);
  }
  EXPECT_EQ(held.exit_code, 0);
  EXPECT_NE(held.out.find(UTILITY_FINISHED), std::string::npos) << held.out;
  EXPECT_EQ(held.out, free.out);
  // At most three dictionaries at once against up to eight. A dictionary
  // takes room only as its block fills it, so how many of the eight overlap
  // depends on timing: seen two to three dictionaries apart, one is asked.
  EXPECT_LT(held.peak_memory + 8 * MiB, free.peak_memory)
      << "peak " << free.peak_memory / MiB << " MiB with the machine's memory, " << held.peak_memory / MiB
      << " MiB held to 160 MiB";
}
#endif

}  // namespace
