/*
 * Checks the 7z reader against archives that 7zz packs during the test. The parameterized suite
 * packs one set of files with four methods and compares entry order, repeated reads and chunked
 * copies with the known contents. The single tests cover what one archive shape cannot: names
 * outside ASCII, damaged or encrypted data, folder entries and failing opens.
 */
#include "intake/sevenz_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <random>
#include <stdexcept>

#include "intake/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A fixed seed gives the same bytes on each run, and std::mt19937 yields the same sequence on
// every platform. Bytes like these hardly compress, so a large member stays large in the archive.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Members in folders, one outside ASCII, one bigger than a read chunk and
// x86 code-like bytes for the BCJ filter to chew on.
Files sample_files() {
  // CopyDeliversTheSameBytesInPieces takes big/blob.bin by its index 4, so a new member belongs
  // after it or that index must change.
  return {{"a.txt", "first member\n"},
          {"dir/sub/b.txt", "deep member"},
          {"dir/Grüße ü.txt", "non-ASCII name"},
          {"bin/code.exe", std::string(5000, '\xE8') + random_bytes(3000, 7)},
          {"big/blob.bin", random_bytes(300 * 1024, 11)},
          {"empty.txt", ""}};
}

struct PackCase {
  // Used as the test's name suffix, so only letters and digits.
  const char* label;
  const char* options;
};

class SevenZipReading : public testing::TestWithParam<PackCase> {
 protected:
  void SetUp() override {
    make_7z(archive_, files_, GetParam().options);
  }
  // Declared before archive_, whose initializer calls dir_.path(); members are initialized in the
  // order of declaration.
  TempDir dir_;
  std::filesystem::path archive_ = dir_.path() / "mod.7z";
  Files files_ = sample_files();
};

TEST_P(SevenZipReading, ListsEntriesInTheArchivesOwnOrderWithDirectoryFlags) {
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  std::vector<std::string> names;
  std::map<std::string, bool> directory;
  for (const SevenZipEntry& entry : reader.entries()) {
    names.push_back(entry.name);
    directory[entry.name] = entry.is_directory;
  }
  // 7zz may store the files in another order than they were given, so its own listing is the
  // reference. It includes the folders, which were never passed to make_7z as entries.
  EXPECT_EQ(names, names_listed_by_7zz(archive_));
  EXPECT_TRUE(directory.at("dir/sub"));
  EXPECT_TRUE(directory.at("big"));
  for (const auto& [name, content] : files_) EXPECT_FALSE(directory.at(name)) << name;
}

TEST_P(SevenZipReading, ReadsEveryMemberCompletelyInAnyOrderAndRepeatedly) {
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  // Backwards, then forwards, then each one twice in a row.
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) EXPECT_EQ(reader.read(it->first), it->second) << it->first;
  // In a solid archive members share one compressed stream, so going backwards or reading the same
  // one twice needs data that decoding has already passed. Forward reads alone would not show a
  // reader that cannot return to it.
  for (const auto& [name, content] : files_) EXPECT_EQ(reader.read(name), content) << name;
  for (const auto& [name, content] : files_) {
    EXPECT_EQ(reader.read(name), content) << name;
    EXPECT_EQ(reader.read(name), content) << name;
  }
}

TEST_P(SevenZipReading, CopyDeliversTheSameBytesInPieces) {
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  std::string copied;
  int pieces = 0;
  reader.copy_to("big/blob.bin", [&](std::string_view chunk) {
    copied.append(chunk);
    ++pieces;
  });
  EXPECT_EQ(copied, files_[4].second);
  // More than one piece shows that the 300 KiB member was not handed over whole.
  EXPECT_GT(pieces, 1);
}

INSTANTIATE_TEST_SUITE_P(PackMethods, SevenZipReading,
                         testing::Values(PackCase{"SolidLzma2", "-ms=on -m0=lzma2"},
                                         PackCase{"NonSolidLzma2", "-ms=off -m0=lzma2"},
                                         PackCase{"SolidBcj", "-ms=on -mf=BCJ -m0=lzma2"},
                                         PackCase{"Stored", "-m0=copy"}),
                         [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.label); });

TEST(SevenZipReader, NamesOutsideAsciiComeBackWithoutChangingTheProcessLocale) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"Grüße/файл 日本.txt", "x"}});
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  // The folder has an entry of its own, so the file is looked for at the end of the list.
  ASSERT_EQ(reader.entries().back().name, "Grüße/файл 日本.txt");
  EXPECT_EQ(reader.read("Grüße/файл 日本.txt"), "x");
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

TEST(SevenZipReader, DamagedDataFailsItsReadAndLeavesOtherMembersReadable) {
  TempDir dir;
  const std::string damaged_content = "this member's stored bytes get changed";
  // Copy mode keeps the text findable in the archive, and non-solid packing gives each member its
  // own block, so the damage stays with bad.txt.
  make_7z(dir.path() / "m.7z", {{"bad.txt", damaged_content}, {"good.txt", "intact"}}, "-m0=copy -ms=off");
  std::string bytes = read_file(dir.path() / "m.7z");
  const std::size_t at = bytes.find(damaged_content);
  ASSERT_NE(at, std::string::npos);
  // Turns the 'm' of "member's" into 'M'. The length is unchanged, so only the checksum can reveal
  // it.
  bytes[at + 5] ^= 0x20;
  write_file(dir.path() / "m.7z", bytes);

  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  EXPECT_THROW(reader.read("bad.txt"), std::runtime_error);
  EXPECT_EQ(reader.read("good.txt"), "intact");
  // Read again after a good member, to show that the failure is neither forgotten nor replaced by
  // bytes kept from the first attempt.
  EXPECT_THROW(reader.read("bad.txt"), std::runtime_error);
}

// No password is ever given: encrypted data lists but cannot be read, and
// an encrypted listing cannot be opened at all.
TEST(SevenZipReader, EncryptedMembersListButFailToRead) {
  TempDir dir;
  // With -mhe=off only the data is encrypted and the names stay readable; -mhe=on below encrypts
  // the header that holds them as well.
  make_7z(dir.path() / "m.7z", {{"secret.txt", "hidden"}}, "-pSECRET -mhe=off");
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].name, "secret.txt");
  EXPECT_THROW(reader.read("secret.txt"), std::runtime_error);

  make_7z(dir.path() / "headers.7z", {{"secret.txt", "hidden"}}, "-pSECRET -mhe=on");
  EXPECT_THROW(SevenZipReader::open_file(dir.path() / "headers.7z"), std::runtime_error);
}

TEST(SevenZipReader, AFolderEntryHasNoContentToRead) {
  TempDir dir;
  // Packing the file also creates an entry for its folder, which is named like a container but has
  // no data.
  make_7z(dir.path() / "m.7z", {{"assets.pak/a.txt", "A"}});
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  EXPECT_THROW(reader.read("assets.pak"), std::runtime_error);
  EXPECT_EQ(reader.read("assets.pak/a.txt"), "A");
}

TEST(SevenZipReader, UnknownNameAndNonArchiveFailWithTheirFileNamed) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"a.txt", "a"}});
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  try {
    // Names match by exact case, so "A.txt" is unknown here although "a.txt" exists.
    reader.read("A.txt");
    FAIL() << "a name that differs in case was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("A.txt"), std::string::npos) << e.what();
  }
  write_file(dir.path() / "not.7z", "plain text, no archive");
  try {
    SevenZipReader::open_file(dir.path() / "not.7z");
    FAIL() << "a text file opened as a 7z archive";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not.7z"), std::string::npos) << e.what();
  }
}

}  // namespace
