// Every 7z archive 7-Zip writes reads as 7zz extracts it: each method and
// filter 7zz writes, solid and not, in several folders, with a plain
// header, with empty files, folders, a symbolic link and names outside
// ASCII. The listing is the one the program has always shown: that of
// libarchive, wherever libarchive reads the archive, and 7zz's order.
// The same archives decoded part by part, the parts in any order and on
// several threads at once, give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "common/path_text.h"
#include "sevenz/part_decoder.h"
#include "sevenz/reader.h"
#include "support/libarchive_7z.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

// x86 code as branch filters meet it: CALL and JMP opcodes with targets
// among other bytes.
std::string code_bytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string code;
  while (code.size() < size) {
    const unsigned kind = generator() % 8;
    if (kind < 2) code += kind == 0 ? '\xE8' : '\xE9';
    if (kind == 2) code += "\x0F\x85";
    for (int i = 0; i < (kind < 3 ? 4 : 1); ++i) code += static_cast<char>(generator());
  }
  return code.substr(0, size);
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A mod as 7-Zip packs it: members of every kind of data, one larger than
// several decoding windows, empty ones, in folders, one outside ASCII.
Files mod_files() {
  return {{"scripts/player/player_variables.scr", text_bytes(5000)},
          {"textures/hero.dds", incompressible_bytes(70000, 3)},
          {"textures/sky.dds", repetitive_bytes(200000)},
          {"bin/tool.exe", code_bytes(90000)},
          {"levels/Grüße ü.txt", text_bytes(300000, 5)},
          {"empty.txt", ""},
          {"docs/empty too.txt", ""}};
}

struct MethodCase {
  const char* label;
  const char* options;
};

void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.label; }

const MethodCase METHOD_CASES[] = {
    {"Lzma2Solid", "-m0=lzma2 -ms=on"},
    {"Lzma2NotSolid", "-m0=lzma2 -ms=off"},
    {"Lzma2ThreeFilesAFolder", "-m0=lzma2 -ms=3f"},
    {"Lzma2InBlocks", "-m0=lzma2:d=64k:c=100000b"},
    {"Lzma2InAlignedBlocks", "-m0=lzma2:d=64k:c=128k -mmt=4"},
    {"Lzma", "-m0=lzma"},
    {"LzmaNotSolid", "-m0=lzma -ms=off"},
    {"Ppmd", "-m0=ppmd"},
    {"BZip2", "-m0=bzip2"},
    {"BZip2NotSolid", "-m0=bzip2 -ms=off"},
    {"Deflate", "-m0=deflate"},
    {"Copy", "-m0=copy"},
    {"PlainHeader", "-m0=lzma2 -mhc=off"},
    {"PlainHeaderCopy", "-m0=copy -mhc=off"},
    {"Bcj", "-mf=BCJ"},
    {"Bcj2", "-mf=BCJ2"},
    {"Bcj2Copy", "-mf=BCJ2 -m0=copy"},
    {"Arm", "-mf=ARM"},
    {"ArmThumb", "-mf=ARMT"},
    {"Arm64", "-mf=ARM64"},
    {"Arm64WithAnOffset", "-mf=ARM64:4096"},
    {"RiscV", "-mf=RISCV"},
    {"RiscVCopy", "-mf=RISCV -m0=copy"},
    {"PowerPc", "-mf=PPC"},
    {"Sparc", "-mf=SPARC"},
    {"Ia64", "-mf=IA64"},
    {"Delta", "-mf=Delta:4"},
    {"DeltaCopy", "-mf=Delta:4 -m0=copy"},
    {"BcjDeflate", "-mf=BCJ -m0=deflate"},
    {"ArmBZip2", "-mf=ARM -m0=bzip2"},
    {"BcjLzmaNotSolid", "-mf=BCJ -m0=lzma -ms=off"},
};

class SevenZipMethod : public testing::TestWithParam<MethodCase> {
 protected:
  void SetUp() override {
    TempDir staging;
    for (const auto& [name, content] : files_) write_file(staging.path() / utf8_path(name), content);
    std::filesystem::create_directories(staging.path() / "empty folder");
    make_host_links(staging.path(), {{"textures/link.dds", "hero.dds"}});
    pack_7z_from_folder(staging.path(), archive_, GetParam().options);
    extracted_ = extracted_by_7zz(archive_);
  }

  // The files 7zz extracts, each read through the reader.
  void expect_members_as_extracted(SevenZipReader& reader) {
    for (const auto& [name, content] : extracted_) {
      std::string read;
      reader.copy_to(name, [&read](std::string_view chunk) { read.append(chunk); });
      EXPECT_EQ(read.size(), content.size()) << name;
      EXPECT_TRUE(read == content) << name;
    }
  }

  TempDir dir_;
  std::filesystem::path archive_ = dir_.path() / "mod.7z";
  Files files_ = mod_files();
  std::map<std::string, std::string> extracted_;
};

TEST_P(SevenZipMethod, ListsAsLibarchiveAnd7zzAndReadsAs7zzExtracts) {
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  std::vector<std::string> names;
  for (const SevenZipEntry& entry : reader.entries()) names.push_back(entry.name);
  EXPECT_EQ(names, names_listed_by_7zz(archive_));
  ASSERT_EQ(extracted_.size(), files_.size() + 1);
  expect_members_as_extracted(reader);
  // Backwards, so that the decoder starts over for each.
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    std::string read;
    reader.copy_to(it->first, [&read](std::string_view chunk) { read.append(chunk); });
    EXPECT_TRUE(read == it->second) << it->first;
  }
  const LibarchiveReading earlier = read_with_libarchive(read_file(archive_));
  if (!earlier.listed_all) return;  // a filter libarchive lacks
  ASSERT_EQ(earlier.entries.size(), reader.entries().size());
  for (std::size_t i = 0; i < earlier.entries.size(); ++i) {
    EXPECT_EQ(reader.entries()[i].name, earlier.entries[i].name);
    EXPECT_EQ(reader.entries()[i].is_directory, earlier.entries[i].is_directory) << earlier.entries[i].name;
    EXPECT_EQ(reader.entries()[i].size, earlier.entries[i].size) << earlier.entries[i].name;
  }
}

// Decodes every part on `threads` threads, the parts taken in a shuffled
// order, into one buffer per folder, with the pieces' CRCs.
struct DecodedParts {
  std::map<std::size_t, std::string> folders;
  std::vector<MemberPiece> pieces;
  std::vector<std::string> failures;
};

DecodedParts decode_parts_shuffled(const SevenZipArchive& archive, unsigned threads, unsigned seed) {
  std::vector<std::size_t> order(archive.parts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  DecodedParts decoded;
  for (const SevenZipFolderLayout& folder : archive.folders) {
    decoded.folders[decoded.folders.size()] = std::string(folder.coders.unpack_size(), '\0');
  }
  std::mutex mutex;
  std::size_t next = 0;
  const auto work = [&] {
    for (;;) {
      std::size_t part;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == order.size()) return;
        part = order[next++];
      }
      std::string& folder = decoded.folders.at(archive.parts[part].folder);
      const PartOutcome outcome = decode_part(
          archive, archive.parts[part],
          [&folder](std::uint64_t offset, std::string_view bytes) {
            std::memcpy(folder.data() + offset, bytes.data(), bytes.size());  // parts write apart
          },
          [] {});
      const std::lock_guard<std::mutex> lock(mutex);
      decoded.pieces.insert(decoded.pieces.end(), outcome.pieces.begin(), outcome.pieces.end());
      if (outcome.failure) decoded.failures.push_back(outcome.failure->message);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  return decoded;
}

TEST_P(SevenZipMethod, DecodedPartByPartInAnyOrderOnSeveralThreadsGivesTheSameBytes) {
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  const SevenZipArchive& archive = reader.archive();
  // 7-Zip's blocks are there to split at.
  if (std::string_view(GetParam().options).find(":c=") != std::string_view::npos) {
    EXPECT_GE(archive.parts.size(), 5u);
  }
  for (const unsigned threads : {1u, 4u}) {
    const DecodedParts decoded = decode_parts_shuffled(archive, threads, threads);
    EXPECT_TRUE(decoded.failures.empty()) << decoded.failures.front();
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
      const SevenZipMember& member = archive.members[i];
      if (archive.entries[i].is_directory) continue;
      const std::string name = archive.entries[i].name;
      std::vector<MemberPiece> pieces;
      std::copy_if(decoded.pieces.begin(), decoded.pieces.end(), std::back_inserter(pieces),
                   [i](const MemberPiece& piece) { return piece.entry == i; });
      EXPECT_EQ(member_crc_failure(archive, i, pieces), std::nullopt) << name;
      const std::string bytes =
          member.size == 0 ? "" : decoded.folders.at(member.folder).substr(member.offset, member.size);
      EXPECT_TRUE(bytes == extracted_.at(name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SevenZipMethod, testing::ValuesIn(METHOD_CASES),
                         [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.label); });

// A member whose coder neither the reader nor libarchive decodes fails as it
// always did, in libarchive's words.
TEST(SevenZipMethods, ACoderNoReaderDecodesFailsItsMemberAsLibarchiveDid) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"a.txt", text_bytes(1000)}}, "-m0=deflate64");
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  try {
    reader.copy_to("a.txt", [](std::string_view) {});
    FAIL() << "a Deflate64 member was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read 'a.txt' from 7z archive '" + path_text(dir.path() / "m.7z") + "': Unknown codec ID: 40109");
  }
}

}  // namespace
