/*
 * Checks SevenZipReader against archives the tests pack into temporary folders: what entries()
 * lists, what copy_to delivers and which failures surface as std::runtime_error. The parameterised
 * fixtures repeat the same checks over several packing options, while other tests change a
 * finished archive's bytes or its declared member size. Such changes come before open_file, so the
 * reader meets them as part of the file. Expected contents come from the same lists that were
 * packed, mostly compared through read_whole, which joins the chunks of one read.
 */
#include "sevenz/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <random>
#include <stdexcept>
#include <zlib.h>

#include "common/path_text.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The member's bytes, as the program copies them.
std::string read_whole(SevenZipReader& reader, std::string_view name) {
  std::string bytes;
  // Appends because one member may arrive in several chunks. If copy_to throws, the bytes gathered
  // so far are lost with this frame, so a test that has to look at partial data calls copy_to
  // itself.
  reader.copy_to(name, [&bytes](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
  // Each 32-bit output supplies one byte, its lowest. Such data hardly compresses, so a big member
  // stays big when packed.
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Members in folders, one outside ASCII, one bigger than a read chunk and
// x86 code-like bytes for the BCJ filter to chew on.
Files sample_files() {
  // Position and total size both matter to tests below: files_[4] has to stay the big blob, and
  // the sum, 13 + 11 + 14 + 8000 + 307200 + 0 = 315238 bytes, has to lie between the 128 KiB and 1
  // MiB dictionaries of the memory test.
  return {{"a.txt", "first member\n"},
          {"dir/sub/b.txt", "deep member"},
          {"dir/Grüße ü.txt", "non-ASCII name"},
          {"bin/code.exe", std::string(5000, '\xE8') + random_bytes(3000, 7)},
          {"big/blob.bin", random_bytes(300 * 1024, 11)},
          {"empty.txt", ""}};
}

struct PackCase {
  // Becomes the last part of the test's name, so it has to be unique within its suite and hold
  // just letters, digits and underscores, as GoogleTest demands.
  const char* label;
  const char* options;
};

class SevenZipReading : public testing::TestWithParam<PackCase> {
 protected:
  void SetUp() override {
    make_7z(archive_, files_, GetParam().options);
  }
  // Declared before archive_, whose initialiser calls dir_.path(): members are initialised in
  // declaration order.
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
  // Comparing vectors checks order and duplicates too, which the map would hide.
  EXPECT_EQ(names, names_listed_by_7zz(archive_));
  // at() throws for a name that was not listed, so a lost entry fails the test, where operator[]
  // would quietly answer false.
  EXPECT_TRUE(directory.at("dir/sub"));
  EXPECT_TRUE(directory.at("big"));
  for (const auto& [name, content] : files_) EXPECT_FALSE(directory.at(name)) << name;
}

TEST_P(SevenZipReading, ReadsEveryMemberCompletelyInAnyOrderAndRepeatedly) {
  // One reader serves all three passes, so a position or decoder state left over from one read
  // would show in the next. In a solid archive the members share one compressed stream, and going
  // backwards asks for data that lies before what was just delivered.
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  // Backwards, then forwards, then each one twice in a row.
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    EXPECT_EQ(read_whole(reader, it->first), it->second) << it->first;
  }
  for (const auto& [name, content] : files_) EXPECT_EQ(read_whole(reader, name), content) << name;
  for (const auto& [name, content] : files_) {
    EXPECT_EQ(read_whole(reader, name), content) << name;
    // The immediate repeat would catch a reader that carries on from the member's end instead of
    // its start.
    EXPECT_EQ(read_whole(reader, name), content) << name;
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
  // Index 4 is big/blob.bin in sample_files(). Its 300 KiB are what makes more than one piece
  // certain to be expected below.
  EXPECT_EQ(copied, files_[4].second);
  EXPECT_GT(pieces, 1);
}

TEST_P(SevenZipReading, DeclaresEachMembersSizeBeforeReadingIt) {
  SevenZipReader reader = SevenZipReader::open_file(archive_);
  std::map<std::string, std::uint64_t> size;
  // The sizes are taken before any copy_to call, so they have to be known from opening alone;
  // empty.txt has to list 0.
  for (const SevenZipEntry& entry : reader.entries()) size[entry.name] = entry.size;
  for (const auto& [name, content] : files_) EXPECT_EQ(size.at(name), content.size()) << name;
}

// -ms switches solid packing, where members are compressed together, on or off; -mf=BCJ adds the
// x86 filter, and -m0=copy stores the bytes as they are.
INSTANTIATE_TEST_SUITE_P(PackMethods, SevenZipReading,
                         testing::Values(PackCase{"SolidLzma2", "-ms=on -m0=lzma2"},
                                         PackCase{"NonSolidLzma2", "-ms=off -m0=lzma2"},
                                         PackCase{"SolidBcj", "-ms=on -mf=BCJ -m0=lzma2"},
                                         PackCase{"Stored", "-m0=copy"}),
                         [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.label); });

TEST(SevenZipReader, NamesOutsideAsciiComeBackWithoutChangingTheProcessLocale) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"Grüße/файл 日本.txt", "x"}});
  // A null locale only queries. The answer is copied into a string because a later setlocale call
  // may overwrite the buffer it points to.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  // back(), since the folder may have an entry of its own in the list.
  ASSERT_EQ(reader.entries().back().name, "Grüße/файл 日本.txt");
  EXPECT_EQ(read_whole(reader, "Grüße/файл 日本.txt"), "x");
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

TEST(SevenZipReader, DamagedDataFailsItsReadAndLeavesOtherMembersReadable) {
  TempDir dir;
  const std::string damaged_content = "this member's stored bytes get changed";
  // Copy keeps the content findable in the archive's bytes, and non-solid packing keeps the two
  // members' data apart, so the damage touches one of them alone.
  make_7z(dir.path() / "m.7z", {{"bad.txt", damaged_content}, {"good.txt", "intact"}}, "-m0=copy -ms=off");
  std::string bytes = read_file(dir.path() / "m.7z");
  const std::size_t at = bytes.find(damaged_content);
  // Without this stop, npos + 5 would wrap round to 4 and change a byte of the archive's signature
  // header instead.
  ASSERT_NE(at, std::string::npos);
  // Turns the "m" of "member's" into "M" (0x6D to 0x4D). The length stays the same, so the
  // checksum is what gives the change away.
  bytes[at + 5] ^= 0x20;
  write_file(dir.path() / "m.7z", bytes);

  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  EXPECT_THROW(read_whole(reader, "bad.txt"), std::runtime_error);
  EXPECT_EQ(read_whole(reader, "good.txt"), "intact");
  // The second attempt shows that a good read in between does not make the reader forget the
  // damage.
  EXPECT_THROW(read_whole(reader, "bad.txt"), std::runtime_error);
}

// No password is ever given: encrypted data lists but cannot be read, and
// an encrypted listing cannot be opened at all.
TEST(SevenZipReader, EncryptedMembersListButFailToRead) {
  TempDir dir;
  // -mhe=off encrypts the contents but leaves the header, and so the names, readable; -mhe=on
  // below encrypts the header as well.
  make_7z(dir.path() / "m.7z", {{"secret.txt", "hidden"}}, "-pSECRET -mhe=off");
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].name, "secret.txt");
  EXPECT_THROW(read_whole(reader, "secret.txt"), std::runtime_error);

  make_7z(dir.path() / "headers.7z", {{"secret.txt", "hidden"}}, "-pSECRET -mhe=on");
  EXPECT_THROW(SevenZipReader::open_file(dir.path() / "headers.7z"), std::runtime_error);
}

TEST(SevenZipReader, AFolderEntryHasNoContentToRead) {
  TempDir dir;
  // The folder is named like a container file, so its name alone does not tell it from a member
  // with content.
  make_7z(dir.path() / "m.7z", {{"assets.pak/a.txt", "A"}});
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  EXPECT_THROW(read_whole(reader, "assets.pak"), std::runtime_error);
  EXPECT_EQ(read_whole(reader, "assets.pak/a.txt"), "A");
}

TEST(SevenZipReader, UnknownNameAndNonArchiveFailWithTheirFileNamed) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"a.txt", "a"}});
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  try {
    read_whole(reader, "A.txt");
    // FAIL() returns from the test rather than throwing, so by default the catch below does not
    // swallow it.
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

// A symbolic link reads as its target, like a ZIP archive's link, wherever
// it stands in a solid stream and however the data around it is packed.
class SevenZipLinks : public testing::TestWithParam<PackCase> {};

TEST_P(SevenZipLinks, ReadAsTheirTargetPathInUtf8) {
  // Two folders, so that the archive is not written into the folder being packed.
  TempDir staging, dir;
  write_file(staging.path() / "a.txt", "before the links");
  write_file(staging.path() / "z.txt", "after the links");
  const std::vector<LinkSpec> links = {{"textures/hero.dds", "../shared/hero.dds"},
                                       {"Grüße.txt", "Verzeichnis/größe ü.txt"}};
  make_host_links(staging.path(), links);
  const std::filesystem::path archive = dir.path() / "links.7z";
  pack_7z_from_folder(staging.path(), archive, GetParam().options);

  SevenZipReader reader = SevenZipReader::open_file(archive);
  std::map<std::string, SevenZipEntry> listed;
  for (const SevenZipEntry& entry : reader.entries()) listed[entry.name] = entry;
  for (const LinkSpec& link : links) {
    // Has to come first: listed[...] would insert an empty entry for a missing name, and the
    // checks after it would then judge that one.
    ASSERT_EQ(listed.count(link.name), 1u) << link.name;
    EXPECT_FALSE(listed[link.name].is_directory) << link.name;
    // The size counts UTF-8 bytes: "Verzeichnis/größe ü.txt" has 23 characters but 26 bytes, as ö,
    // ß and ü take two each.
    EXPECT_EQ(listed[link.name].size, link.target.size()) << link.name;
  }
  // Backwards, then forwards, so each link is met from either side.
  EXPECT_EQ(read_whole(reader, "z.txt"), "after the links");
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    EXPECT_EQ(read_whole(reader, it->name), it->target) << it->name;
  }
  EXPECT_EQ(read_whole(reader, "a.txt"), "before the links");
  for (const LinkSpec& link : links) EXPECT_EQ(read_whole(reader, link.name), link.target) << link.name;
  EXPECT_EQ(read_whole(reader, "z.txt"), "after the links");
}

INSTANTIATE_TEST_SUITE_P(PackMethods, SevenZipLinks,
                         testing::Values(PackCase{"SolidLzma2", "-ms=on -m0=lzma2"},
                                         PackCase{"Stored", "-m0=copy"}),
                         [](const testing::TestParamInfo<PackCase>& info) { return std::string(info.param.label); });

// libarchive cannot count a declared size of 2^63 or more: it gives up on
// such an archive without a word of its own, which the reader then words as
// it does every 7z failure, damaged or truncated data. Below that, the size
// is listed and the read fails on the data that is not there.
TEST(SevenZipReader, ASizeNearTwoToTheSixtyFourIsDamagedData) {
  struct HugeCase {
    std::uint64_t declared;
    bool opens;
  };
  // The cases close in on the limit from both sides: 2^64 - 1, 2^64 - 16 and 2^63 must not open,
  // while 2^63 - 1, the largest signed 64-bit value, and 2^40 must.
  for (const HugeCase c : {HugeCase{~0ULL, false}, HugeCase{~0ULL - 15, false}, HugeCase{1ULL << 63, false},
                           HugeCase{(1ULL << 63) - 1, true}, HugeCase{1ULL << 40, true}}) {
    SCOPED_TRACE(std::to_string(c.declared));
    TempDir dir;
    const std::filesystem::path archive = dir.path() / "huge.7z";
    // -mhc=off leaves the header uncompressed, so the member's size, 10, stands in it as plain
    // bytes to be replaced.
    make_7z(archive, {{"member.bin", "0123456789"}}, "-m0=copy -mhc=off");
    declare_7z_member_size(archive, 10, c.declared);
    try {
      SevenZipReader reader = SevenZipReader::open_file(archive);
      ASSERT_TRUE(c.opens);
      EXPECT_EQ(reader.entries().at(0).size, c.declared);
      read_whole(reader, "member.bin");
      // Reached only if the read returned normally. Unlike FAIL(), this does not leave the test,
      // so the remaining cases still run.
      ADD_FAILURE() << "10 bytes read as " << c.declared;
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      if (!c.opens) {
        EXPECT_EQ(message, "cannot read 7z archive '" + path_text(archive) + "': damaged or truncated 7z data");
      }
      EXPECT_EQ(message.find("unknown error"), std::string::npos) << message;
    }
  }
}

// The decoder's memory is what the decoder of the part that needs the most
// holds: an LZMA dictionary, no larger than the data it decodes, bzip2's
// blocks, nothing beyond its buffers for stored data, whatever size the
// header declares.
TEST(SevenZipReader, TheDecodingMemoryIsThatOfThePartThatNeedsTheMost) {
  struct MemoryCase {
    const char* options;
    std::uint64_t expected;
  };
  std::uint64_t data = 0;
  for (const auto& [name, content] : sample_files()) data += content.size();
  // With 315238 bytes of data, the 1 MiB dictionary is cut down to the data's size, while those of
  // 64 KiB (65536) and 128 KiB (131072) are smaller than the data and count in full.
  for (const MemoryCase c : {MemoryCase{"-m0=lzma2:d=1m", data}, MemoryCase{"-m0=lzma2:d=64k", 64 << 10},
                             MemoryCase{"-m0=lzma:d=128k", 128 << 10}, MemoryCase{"-m0=bzip2", 4 << 20},
                             MemoryCase{"-m0=copy", 0}}) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    make_7z(dir.path() / "m.7z", sample_files(), c.options);
    EXPECT_EQ(SevenZipReader::open_file(dir.path() / "m.7z").decoding_memory(), c.expected);
  }
  TempDir dir;
  make_7z(dir.path() / "sized.7z", {{"member.bin", "0123456789"}}, "-m0=copy -mhc=off");
  declare_7z_member_size(dir.path() / "sized.7z", 10, std::uint64_t{1} << 40);
  EXPECT_EQ(SevenZipReader::open_file(dir.path() / "sized.7z").decoding_memory(), 0u);
}

std::uint32_t crc_of(std::string_view bytes) {
  // zlib takes the length as uInt, which is ample for the ten bytes at most that are passed here.
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The declared size bounds a member's data: data that ends short of it, or
// goes on beyond it, fails the read; with a CRC that matches the declared
// bytes, exactly those are read and nothing of what follows them.
struct DeclaredSizeCase {
  const char* label;
  std::uint8_t declared;
  // True replaces the stored CRC with one over the declared bytes; false leaves the CRC of the
  // original ten.
  bool crc_of_declared_bytes;
  const char* expected;  // nullptr: the read fails
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DeclaredSizeCase. Failures then show the label instead of raw bytes.
void PrintTo(const DeclaredSizeCase& c, std::ostream* out) { *out << c.label; }

class SevenZipDeclaredSize : public testing::TestWithParam<DeclaredSizeCase> {};

TEST_P(SevenZipDeclaredSize, BoundsTheMembersData) {
  const DeclaredSizeCase& c = GetParam();
  const std::string stored = "0123456789";
  TempDir dir;
  const std::filesystem::path archive = dir.path() / "sized.7z";
  make_7z(archive, {{"member.bin", stored}}, "-m0=copy -mhc=off");
  std::optional<std::uint32_t> crc;
  // substr stops at the end of the text: 7 gives the CRC of "0123456", while 12 gives that of all
  // ten bytes.
  if (c.crc_of_declared_bytes) crc = crc_of(std::string_view(stored).substr(0, c.declared));
  declare_7z_member_size(archive, static_cast<std::uint8_t>(stored.size()), c.declared, crc);

  SevenZipReader reader = SevenZipReader::open_file(archive);
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].size, c.declared);
  // Lives outside the try block so that bytes delivered before a failure can still be counted at
  // the end.
  std::string delivered;
  try {
    reader.copy_to("member.bin", [&](std::string_view chunk) { delivered.append(chunk); });
    // Has to stop the test here, because comparing a string with a null pointer below would be
    // undefined.
    ASSERT_NE(c.expected, nullptr) << "read " << delivered.size() << " bytes";
    EXPECT_EQ(delivered, c.expected);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(c.expected, nullptr) << e.what();
    EXPECT_NE(std::string(e.what()).find("'member.bin'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("sized.7z"), std::string::npos) << e.what();
  }
  // Holds for failed reads too: with 7 declared, no more than 7 of the ten stored bytes may reach
  // the callback before the error.
  EXPECT_LE(delivered.size(), c.declared);
}

// Declaring 12 fails even with a matching CRC, since two bytes are missing. Declaring 7 fails
// against the CRC of all ten and succeeds with that of the first seven.
INSTANTIATE_TEST_SUITE_P(Cases, SevenZipDeclaredSize,
                         testing::Values(DeclaredSizeCase{"AsStored", 10, false, "0123456789"},
                                         DeclaredSizeCase{"LargerThanTheData", 12, false, nullptr},
                                         DeclaredSizeCase{"LargerWithItsCrc", 12, true, nullptr},
                                         DeclaredSizeCase{"SmallerThanTheData", 7, false, nullptr},
                                         DeclaredSizeCase{"SmallerWithItsCrc", 7, true, "0123456"}),
                         [](const testing::TestParamInfo<DeclaredSizeCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
