// Damaged 7z data fails the member it has always failed, in the same words:
// libarchive, the program's 7z reader of earlier releases, reading the same
// damaged archive is the oracle. The reader's copy_to() in listing order
// (as the walk reads an archive) and its parts decoded side by side on
// several threads fail the same first member with that message, wherever
// the damage lies: in the first, a middle or the last LZMA2 block, in a
// folder that decodes whole, in stored data that fails its CRC. And any few
// members read by parts (read_outcome.h) get, as soon as their outcome is
// told, what copy_to() of those members in listing order gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

#include "common/path_text.h"
#include "sevenz/part_decoder.h"
#include "sevenz/read_outcome.h"
#include "sevenz/reader.h"
#include "support/libarchive_7z.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Members of a few hundred KiB, so that blocks of 100,000 bytes begin
// inside members and between decoding windows; one tiny one among them.
Files block_files() {
  return {{"m0.txt", text_bytes(150000, 1)}, {"m1.bin", incompressible_bytes(90000, 2)},
          {"m2.txt", text_bytes(260000, 3)}, {"tiny.txt", "a few bytes"},
          {"m3.txt", text_bytes(310000, 4)}, {"m4.bin", incompressible_bytes(120000, 5)}};
}

// The first member a reading fails, with its message; nothing when all read.
using FirstFailure = std::optional<std::string>;

FirstFailure libarchive_failure(const std::filesystem::path& archive) {
  const LibarchiveReading reading = read_with_libarchive(read_file(archive));
  for (const LibarchiveEntry& entry : reading.entries) {
    if (!entry.content) {
      return "cannot read '" + entry.name + "' from 7z archive '" + path_text(archive) + "': " + entry.error;
    }
  }
  if (!reading.listed_all) return "libarchive stopped listing: " + reading.error;
  return std::nullopt;
}

FirstFailure copy_in_listing_order(const std::filesystem::path& archive) {
  SevenZipReader reader = SevenZipReader::open_file(archive);
  for (const SevenZipEntry& entry : reader.entries()) {
    if (entry.is_directory) continue;
    try {
      reader.copy_to(entry.name, [](std::string_view) {});
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }
  return std::nullopt;
}

// Every part decoded on four threads, then each member's outcome: a part's
// failure where it names the member, else its CRC over all its pieces.
FirstFailure decode_by_parts(const std::filesystem::path& path) {
  const SevenZipReader reader = SevenZipReader::open_file(path);
  const SevenZipArchive& archive = reader.archive();
  std::mutex mutex;
  std::map<std::size_t, std::string> failures;
  std::vector<MemberPiece> pieces;
  std::size_t next = 0;
  const auto work = [&] {
    for (;;) {
      std::size_t part;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next == archive.parts.size()) return;
        part = archive.parts.size() - 1 - next++;  // the last first
      }
      PartOutcome outcome = decode_part(
          archive, archive.parts[part], [](std::uint64_t, std::string_view) {}, [] {});
      const std::lock_guard<std::mutex> lock(mutex);
      pieces.insert(pieces.end(), outcome.pieces.begin(), outcome.pieces.end());
      if (outcome.failure) failures.emplace(outcome.failure->entry, outcome.failure->message);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  for (std::size_t entry = 0; entry < archive.entries.size(); ++entry) {
    if (archive.entries[entry].is_directory) continue;
    if (failures.count(entry)) return failures[entry];
    std::vector<MemberPiece> own;
    std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(own),
                 [entry](const MemberPiece& piece) { return piece.entry == entry; });
    const std::uint64_t covered = std::accumulate(own.begin(), own.end(), std::uint64_t{0},
                                                  [](std::uint64_t sum, const MemberPiece& p) { return sum + p.size; });
    // A member a failure stopped before its end: the failure, named above, came first.
    if (covered != archive.members[entry].size) return "a member that no part decoded: " + archive.entries[entry].name;
    if (const auto crc = member_crc_failure(archive, entry, own)) return crc;
  }
  return std::nullopt;
}

void damage(const std::filesystem::path& archive, std::uint64_t offset) {
  std::string bytes = read_file(archive);
  bytes[offset] = static_cast<char>(bytes[offset] ^ 0x55);
  write_file(archive, bytes);
}

// The packed bytes of the archive's parts, from the undamaged archive.
std::vector<ByteRange> part_ranges(const std::filesystem::path& archive) {
  const SevenZipReader reader = SevenZipReader::open_file(archive);
  std::vector<ByteRange> ranges;
  for (const SevenZipPart& part : reader.archive().parts) ranges.push_back(part.packed);
  return ranges;
}

// A member's read: its bytes, or its failure.
struct Read {
  bool ok = false;
  std::string bytes_or_failure;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  *out << (read.ok ? std::to_string(read.bytes_or_failure.size()) + " bytes" : read.bytes_or_failure);
}

// The reads of `names` with copy_to() in listing order, as the walk reads
// a few members of an archive, up to and with the first that fails.
std::vector<Read> read_in_turn(const std::filesystem::path& path, const std::vector<std::string>& names) {
  SevenZipReader reader = SevenZipReader::open_file(path);
  std::vector<Read> reads;
  for (const std::string& name : names) {
    Read& read = reads.emplace_back();
    try {
      reader.copy_to(name, [&read](std::string_view chunk) { read.bytes_or_failure.append(chunk); });
      read.ok = true;
    } catch (const std::runtime_error& e) {
      read.bytes_or_failure = e.what();
      break;
    }
  }
  return reads;
}

// The reads of the entries `entries` told by parts: every part decoded on
// four threads, the last first, each read's outcome taken as soon as
// read_outcome() tells it, after any window, piece or part.
class ReadsByParts {
 public:
  ReadsByParts(const SevenZipArchive& archive, std::vector<std::size_t> entries)
      : archive_(archive), entries_(std::move(entries)), told_(entries_.size()), progress_(archive.parts.size()) {
    for (std::size_t part = 0; part < archive.parts.size(); ++part) progress_[part].delivered = archive.parts[part].offset;
    for (const std::size_t entry : entries_) bytes_[entry] = std::string(archive.members[entry].size, '\0');
    tell();
  }

  std::vector<std::optional<Read>> decode() {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { decode_parts(); });
    for (std::thread& thread : threads) thread.join();
    return told_;
  }

 private:
  void decode_parts() {
    for (;;) {
      std::size_t part;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (next_ == archive_.parts.size()) return;
        part = archive_.parts.size() - 1 - next_++;
      }
      const auto sink = [&](std::uint64_t offset, std::string_view bytes) { deliver(part, offset, bytes); };
      const auto pieces = [&](const MemberPiece& piece) {
        const std::lock_guard<std::mutex> lock(mutex_);
        pieces_[piece.entry].push_back(piece);
        tell();
      };
      PartOutcome outcome = decode_part(archive_, archive_.parts[part], sink, [] {}, pieces);
      const std::lock_guard<std::mutex> lock(mutex_);
      progress_[part].failure = std::move(outcome.failure);
      tell();
    }
  }
  void deliver(std::size_t part, std::uint64_t offset, std::string_view bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::size_t entry : entries_) {
      const SevenZipMember& member = archive_.members[entry];
      if (member.size == 0 || member.folder != archive_.parts[part].folder) continue;
      const std::uint64_t from = std::max(offset, member.offset);
      const std::uint64_t to = std::min(offset + bytes.size(), member.offset + member.size);
      if (from < to) bytes_[entry].replace(from - member.offset, to - from, bytes.substr(from - offset, to - from));
    }
    progress_[part].delivered = offset + bytes.size();
    tell();
  }
  // Under the lock; an outcome once told stays.
  void tell() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (told_[i]) continue;
      const std::optional<ReadOutcome> read = read_outcome(archive_, entries_[i], progress_, pieces_[entries_[i]]);
      if (read) told_[i] = read->failure ? Read{false, *read->failure} : Read{true, bytes_[entries_[i]]};
    }
  }

  const SevenZipArchive& archive_;
  const std::vector<std::size_t> entries_;
  std::mutex mutex_;
  std::vector<std::optional<Read>> told_;
  std::vector<PartProgress> progress_;
  std::map<std::size_t, std::vector<MemberPiece>> pieces_;
  std::map<std::size_t, std::string> bytes_;
  std::size_t next_ = 0;
};

// A few of the archive's files, each with an even chance, by `seed`.
std::vector<std::string> a_few_files(const SevenZipArchive& archive, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::string> names;
  for (const SevenZipEntry& entry : archive.entries) {
    if (!entry.is_directory && (seed == 0 || generator() % 2 == 0)) names.push_back(entry.name);
  }
  return names;
}

// Every file, then a few of them, read by parts as copy_to() in listing
// order reads them: each outcome told before the parts are all done is the
// one in turn gives, and every read's is told once they are.
void expect_reads_by_parts_as_in_turn(const std::filesystem::path& path) {
  const SevenZipReader reader = SevenZipReader::open_file(path);
  for (unsigned seed = 0; seed < 4; ++seed) {
    const std::vector<std::string> names = a_few_files(reader.archive(), seed);
    SCOPED_TRACE("files read: " + testing::PrintToString(names));
    std::vector<std::size_t> entries;
    for (const std::string& name : names) entries.push_back(reader.entry_to_read(name));
    const std::vector<std::optional<Read>> by_parts = ReadsByParts(reader.archive(), entries).decode();
    const std::vector<Read> in_turn = read_in_turn(path, names);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(by_parts[i].has_value()) << names[i] << " was never told";
      if (i < in_turn.size()) EXPECT_EQ(*by_parts[i], in_turn[i]) << names[i];
    }
  }
}

void expect_the_same_first_failure(const std::filesystem::path& archive) {
  const FirstFailure earlier = libarchive_failure(archive);
  ASSERT_TRUE(earlier.has_value()) << "the damage went unnoticed";
  EXPECT_EQ(copy_in_listing_order(archive), earlier);
  EXPECT_EQ(decode_by_parts(archive), earlier);
  expect_reads_by_parts_as_in_turn(archive);
}

struct BlockCase {
  const char* label;
  const char* options;
  // Which part's packed bytes the damage lies in (negative: from the end),
  // and how far into them.
  int part;
  double within;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.label; }

const BlockCase BLOCK_CASES[] = {
    {"FirstBlock", "-m0=lzma2:d=64k:c=100000b", 0, 0.5},
    {"FirstBlockEarly", "-m0=lzma2:d=64k:c=100000b", 0, 0.05},
    {"MiddleBlock", "-m0=lzma2:d=64k:c=100000b", 4, 0.5},
    {"MiddleBlockLate", "-m0=lzma2:d=64k:c=100000b", 5, 0.97},
    {"LastBlock", "-m0=lzma2:d=64k:c=100000b", -1, 0.5},
    {"LastBlockEnd", "-m0=lzma2:d=64k:c=100000b", -1, 0.999},
    {"AlignedBlocks", "-m0=lzma2:d=64k:c=128k", 3, 0.5},
    {"SolidLzma", "-m0=lzma", 0, 0.6},
    {"LzmaBehindBcj", "-mf=BCJ -m0=lzma2", 0, 0.4},
    {"BZip2", "-m0=bzip2", 0, 0.3},
    {"Deflate", "-m0=deflate", 0, 0.8},
    {"StoredFailsItsCrc", "-m0=copy -ms=off", 2, 0.5},
    {"NotSolid", "-m0=lzma2 -ms=off", 4, 0.5},
};

class DamagedData : public testing::TestWithParam<BlockCase> {};

TEST_P(DamagedData, FailsTheMemberAndWithTheWordsItAlwaysDid) {
  const BlockCase& c = GetParam();
  TempDir dir;
  const std::filesystem::path archive = dir.path() / "mod.7z";
  make_7z(archive, block_files(), c.options);
  const std::vector<ByteRange> ranges = part_ranges(archive);
  const ByteRange range = ranges.at(c.part < 0 ? ranges.size() + c.part : c.part);
  damage(archive, range.offset + static_cast<std::uint64_t>(c.within * static_cast<double>(range.size)));
  expect_the_same_first_failure(archive);
}

INSTANTIATE_TEST_SUITE_P(Places, DamagedData, testing::ValuesIn(BLOCK_CASES),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

// Damage anywhere in the packed data, of every kind of folder.
class DamageAnywhere : public testing::TestWithParam<BlockCase> {};

TEST_P(DamageAnywhere, FailsAsLibarchiveFailed) {
  TempDir dir;
  const std::filesystem::path clean = dir.path() / "clean.7z";
  make_7z(clean, block_files(), GetParam().options);
  const std::vector<ByteRange> ranges = part_ranges(clean);
  const std::uint64_t begin = ranges.front().offset, end = ranges.back().offset + ranges.back().size;
  std::mt19937_64 generator(11);
  for (int round = 0; round < 12; ++round) {
    const std::uint64_t offset = begin + generator() % (end - begin);
    SCOPED_TRACE("damage at " + std::to_string(offset));
    const std::filesystem::path archive = dir.path() / "mod.7z";
    write_file(archive, read_file(clean));
    damage(archive, offset);
    if (!libarchive_failure(archive)) continue;  // a byte whose change the data survives
    expect_the_same_first_failure(archive);
  }
}

const BlockCase ANYWHERE_CASES[] = {
    {"Lzma2Blocks", "-m0=lzma2:d=64k:c=100000b", 0, 0},
    {"Lzma2AlignedBlocks", "-m0=lzma2:d=64k:c=128k", 0, 0},
    {"LzmaBehindBcj", "-mf=BCJ -m0=lzma2", 0, 0},
    {"Lzma", "-m0=lzma", 0, 0},
    {"BZip2", "-m0=bzip2", 0, 0},
    {"Deflate", "-m0=deflate", 0, 0},
    {"Bcj2", "-mf=BCJ2", 0, 0},
    {"Ppmd", "-m0=ppmd", 0, 0},
    {"Stored", "-m0=copy -ms=off", 0, 0},
    {"Delta", "-mf=Delta:4", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Folders, DamageAnywhere, testing::ValuesIn(ANYWHERE_CASES),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

// Undamaged archives of every kind of folder, several LZMA2 blocks or
// folders among them, read by parts as in turn.
class UndamagedData : public testing::TestWithParam<BlockCase> {};

TEST_P(UndamagedData, ReadsByPartsAsInTurn) {
  TempDir dir;
  const std::filesystem::path archive = dir.path() / "mod.7z";
  Files files = block_files();
  files.push_back({"empty.txt", ""});
  make_7z(archive, files, GetParam().options);
  expect_reads_by_parts_as_in_turn(archive);
}

INSTANTIATE_TEST_SUITE_P(Folders, UndamagedData, testing::ValuesIn(ANYWHERE_CASES),
                         [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

// A stored member declared larger than its data: the data ends short.
TEST(DamagedData, StoredDataShortOfItsSizeFailsAsLibarchiveFailed) {
  TempDir dir;
  const std::filesystem::path archive = dir.path() / "mod.7z";
  make_7z(archive, {{"member.bin", "0123456789"}}, "-m0=copy -mhc=off");
  declare_7z_member_size(archive, 10, 14);
  expect_the_same_first_failure(archive);
}

}  // namespace
