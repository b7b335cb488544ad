// ZIP archives that trouble careless readers, through the whole program: an
// archive in the archive comment, signature bytes in a member name, an end
// record that counts too few entries, an LZMA member that claims a huge
// dictionary, members whose data does not match their declared sizes, a
// name given by an Info-ZIP Unicode Path field, and members that overlap.
// Each is a mod beside an ordinary data0.pak; the transcript and data3.pak
// show what the program took from it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "support/console_texts.h"
#include "support/in_listing_order.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_check.h"
#include "zip/lzma_decoder.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

#ifdef _WIN32
constexpr bool ON_WINDOWS = true;
#else
constexpr bool ON_WINDOWS = false;
#endif

const std::string BASE = "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", 1.0);\n";
const std::string MOD_SCRIPT = "// Player variables\nParam(\"Jump\", 2.0);\nParam(\"Speed\", 1.5);\n";
const std::string MERGED = MOD_SCRIPT;  // the one change lands on the base's own line

ZipFixtureEntry member(std::string name, std::string data, std::uint16_t method = 0) {
  ZipFixtureEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.method = method;
  return entry;
}

ZipFixtureEntry mod_script(std::uint16_t method = 8) { return member(SCRIPT_MEMBER, MOD_SCRIPT, method); }

// 1 MiB of noise, as many zeros as the reader's first, trial dictionary
// holds, and the same noise again: LZMA reaches further back than that for
// the second copy.
std::string far_reaching_data() {
  std::mt19937 generator(11);
  std::string noise(1 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(generator() & 0xFF);
  return noise + std::string(zip::TRIAL_DICTIONARY_SIZE, '\0') + noise;
}

// A Deflate member whose data inflates to `real`, with its CRC-32, but whose
// headers declare the size of `declared_size` bytes.
ZipFixtureEntry misdeclared(std::string name, const std::string& real, std::uint32_t declared_size) {
  ZipFixtureEntry entry = member(std::move(name), real, 8);
  entry.declared_size = declared_size;
  return entry;
}

// An entry stored as Info-ZIP's zip stores a UTF-8 name: its bytes without
// the UTF-8 flag, and an Info-ZIP Unicode Path field (version 1, the CRC-32
// of the stored name, the name) that says what they are.
ZipFixtureEntry with_unicode_path(const std::string& utf8_name, std::string data) {
  ZipFixtureEntry entry = member(utf8_name, std::move(data));
  const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(utf8_name.data()), utf8_name.size()));
  const auto le = [](std::uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  entry.central_extra = le(0x7075, 2) + le(5 + utf8_name.size(), 2) + "\x01" + le(crc, 4) + utf8_name;
  return entry;
}

struct FaultCase {
  const char* label;
  std::string item;                           // the mod's name in the mods folder
  std::function<std::string()> archive;       // its bytes
  std::vector<std::pair<std::string, std::string>> taken;  // additional files: member path, content
  std::string error_member = {};              // the member that fails the item, if any
  std::string error_cause = {};
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

std::vector<FaultCase> fault_cases() {
  return {
      {"an archive in the comment", "Commented.zip",
       [] {
         const std::string other =
             build_zip({member(SCRIPT_MEMBER, "Param(\"Speed\", 9.0);\n"), member("inner.txt", "x")});
         return build_zip({mod_script(), member("textures/a.dds", "outer texture")},
                          {false, "Made with care. " + other});
       },
       {{"textures/a.dds", "outer texture"}}},
      {"signature bytes in a member name", "Signature.zip",
       [] {
         // The last 20 bytes of the directory look like a ZIP64 locator; the
         // member is a nested archive by its name, so it is passed over.
         return build_zip({mod_script(), member("textures/a.dds", "texture"),
                           member("PK\x06\x06PK\x06\x07" "0123456789abc.7z", "not opened")});
       },
       {{"textures/a.dds", "texture"}}},
      {"an entry count of 1 for 3 entries", "Counted.zip",
       [] {
         return build_zip({mod_script(), member("textures/a.dds", "a", 8), member("textures/b.dds", "b")},
                          {false, "", 1});
       },
       {{"textures/a.dds", "a"}, {"textures/b.dds", "b"}}},
      {"LZMA members that claim a 4 GiB dictionary", "Lzma.zip",
       [] {
         ZipFixtureEntry script = mod_script(14);
         script.lzma_claimed_dictionary_size = 0xFFFFFFFF;
         ZipFixtureEntry far = member("data/far.bin", far_reaching_data(), 14);
         far.lzma_dictionary_size = 2 * zip::TRIAL_DICTIONARY_SIZE;
         far.lzma_claimed_dictionary_size = 0xFFFFFFFF;
         return build_zip({script, far});
       },
       {{"data/far.bin", far_reaching_data()}}},
      {"a member that inflates beyond its declared size", "Bomb.zip",
       [] { return build_zip({mod_script(), misdeclared("data/bomb.bin", std::string(16 << 20, '\0'), 10)}); },
       {}, "data/bomb.bin", "the data holds more than its declared 10 bytes"},
      {"a member that ends short of its declared size", "Short.zip",
       [] { return build_zip({mod_script(), misdeclared("data/short.bin", "short", 1000)}); },
       {}, "data/short.bin", "the data ends after 5 of its declared 1000 bytes"},
      {"a member whose data reaches past its compressed size", "Cut.zip",
       [] {
         ZipFixtureEntry cut = member("data/cut.bin", std::string(100'000, 'c') + "end", 8);
         cut.declared_compressed_size = static_cast<std::uint32_t>(zip_compressed_bytes(cut).size() - 4);
         return build_zip({mod_script(), cut, member("data/after.txt", "after")});
       },
       {}, "data/cut.bin", "the Deflate data ends too early"},
      {"a name in a Unicode Path field", "Unicode.zip",
       [] { return build_zip({mod_script(), with_unicode_path("textures/caf\xC3\xA9.dds", "pixels")}); },
       {{"textures/caf\xC3\xA9.dds", "pixels"}}},
  };
}

class ZipFaultsEndToEnd : public testing::TestWithParam<FaultCase> {
 protected:
  ProgramFolder program;
  fs::path archive() const { return program.output_dir() / "data3.pak"; }
};

TEST_P(ZipFaultsEndToEnd, TheModIsReadAsItsDirectorySays) {
  const FaultCase& c = GetParam();
  write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}}));
  write_file(program.mods_dir() / c.item, c.archive());
  const RunResult run = run_program(program.exe());

  std::string step1 = processing(c.item) + FALLBACK + extracted(SCRIPT_MEMBER);
  std::string step3 = c.taken.empty() ? NO_FILES : "";
  std::string added;
  for (const auto& [path, content] : c.taken) {
    step1 += additional(path);
    step3 += auto_added(path, c.item);
    added += added_to_archive(path);
  }
  if (!c.error_member.empty()) {
    step1 += item_error(c.item, "cannot read '" + c.error_member + "' from '" +
                                    path_text(program.mods_dir() / c.item) + "': " + c.error_cause);
  }
  EXPECT_EQ(run.out, FOLDER_CHECK + STEP1 + step1 + STEP2 + applied("Speed", c.item) + STEP3 + step3 +
                         step4_head(archive()) + added + success(archive()) + CLEANUP + FINAL_WAIT);
  EXPECT_EQ(run.exit_code, 0);

  const WalkedZip walked = walk_zip(archive());
  ASSERT_EQ(walked.members.size(), c.taken.size() + 1);
  EXPECT_EQ(walked.members[0].name, SCRIPT_MEMBER);
  EXPECT_EQ(walked.members[0].content, MERGED);
  for (std::size_t i = 0; i < c.taken.size(); ++i) {
    EXPECT_EQ(walked.members[i + 1].name, c.taken[i].first);
    EXPECT_TRUE(walked.members[i + 1].content == c.taken[i].second) << c.taken[i].first;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ZipFaultsEndToEnd, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           std::string name = info.param.item.substr(0, info.param.item.find('.'));
                           return name;
                         });

// The base container is read by the same reader: an archive in its comment
// and a short entry count leave its script where it is.
TEST(ZipFaultsInTheBaseContainer, TheScriptIsFoundInTheRealDirectory) {
  ProgramFolder program;
  const std::string decoy = build_zip({member(SCRIPT_MEMBER, "Param(\"Speed\", 7.0);\n")});
  write_file(program.game_dir() / "data0.pak",
             build_zip({member("other/first.txt", "1"), member(SCRIPT_MEMBER, BASE, 8)}, {false, decoy, 1}));
  write_file(program.mods_dir() / "Speed.zip", build_zip({mod_script()}));
  const RunResult run = run_program(program.exe());
  EXPECT_NE(run.out.find(applied("Speed", "Speed.zip")), std::string::npos) << run.out;
  const WalkedZip walked = walk_zip(program.output_dir() / "data3.pak");
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_EQ(walked.members[0].content, MERGED);
}

// --- Overlapping members -------------------------------------------------

// An entry whose directory record points at the local header at offset 0.
ZipFixtureEntry sharing_the_first_header(std::string name, const ZipFixtureEntry& first) {
  ZipFixtureEntry entry = first;
  entry.name = std::move(name);
  entry.local_header_offset = 0;
  entry.directory_only = true;
  return entry;
}

class ZipOverlapsEndToEnd : public testing::Test {
 protected:
  ProgramFolder program;
  fs::path archive() const { return program.output_dir() / "data3.pak"; }

  // Runs the program with `mod` beside Speed.zip, which changes one
  // parameter, and expects `mod` to fail at its opening with `overlap`
  // named, while the run merges Speed.zip.
  void expect_refused(const std::string& mod, const std::string& overlap, const RunOptions& options = {}) {
    write_file(program.mods_dir() / "Speed.zip", build_zip({mod_script()}));
    const RunResult run = run_program(program.exe(), options);
    const std::string error = "cannot open '" + path_text(program.mods_dir() / mod) + "': the members " + overlap +
                              " overlap";
    std::string step1 = STEP1;
    for (const std::string& lines :
         in_listing_order(listing_order(program.mods_dir()),
                          {{mod, processing(mod) + item_error(mod, error)},
                           {"Speed.zip", processing("Speed.zip") + FALLBACK + extracted(SCRIPT_MEMBER)}})) {
      step1 += lines;
    }
    EXPECT_EQ(run.out, FOLDER_CHECK + step1 + STEP2 + applied("Speed", "Speed.zip") + STEP3 + NO_FILES +
                           step4_head(archive()) + success(archive()) + CLEANUP + FINAL_WAIT);
    EXPECT_EQ(run.exit_code, 0);
    const WalkedZip walked = walk_zip(archive());
    ASSERT_EQ(walked.members.size(), 1u);
    EXPECT_EQ(walked.members[0].content, MERGED);
  }
};

// A mod of two entries on one local header fails as a damaged archive does,
// while data0.pak, the game's own container, may share data between its
// entries and is read all the same.
TEST_F(ZipOverlapsEndToEnd, AModWithTwoEntriesOnOneHeaderFailsItsItem) {
  const ZipFixtureEntry base = member(SCRIPT_MEMBER, BASE, 8);
  write_file(program.game_dir() / "data0.pak", build_zip({base, sharing_the_first_header("old/player_variables.scr", base)}));
  const ZipFixtureEntry script = mod_script();
  write_file(program.mods_dir() / "Shared.zip",
             build_zip({script, sharing_the_first_header("textures/copy.dds", script)}));
  expect_refused("Shared.zip", "'" + SCRIPT_MEMBER + "' and 'textures/copy.dds'");
}

// 400 members quoted one inside the other around one Deflate stream of
// 16 MiB would unpack into more than 6 GiB. The item fails at its opening,
// before anything is unpacked: under a file-size limit far below one
// member's size, no copy ever reaches the limit.
TEST_F(ZipOverlapsEndToEnd, AQuotedBombFailsBeforeAnythingIsUnpacked) {
  write_file(program.game_dir() / "data0.pak", build_zip({{SCRIPT_MEMBER, BASE}}));
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) names.push_back("textures/layer" + std::to_string(1000 + i) + ".dds");
  const std::string bomb = build_quoted_overlap_zip(names, std::string(16 << 20, '\0'));
  ASSERT_LT(bomb.size(), 200'000u);
  write_file(program.mods_dir() / "Bomb.zip", bomb);
  RunOptions options;
  if (!ON_WINDOWS) options.file_size_limit = 1 << 20;  // the Linux runner only
  expect_refused("Bomb.zip", "'" + names[0] + "' and '" + names[1] + "'", options);
}

}  // namespace
