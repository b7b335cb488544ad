/*
 * Tests ZipWriter and dos_date_time by writing real archives and reading them back in two ways:
 * walk_zip takes the records apart for names, flags, sizes and stamps, and unzip_test lets the
 * unzip tool judge the whole. A typical test opens a writer on the fixture's archive path, adds
 * members from bytes or from source files, and closes it before reading. The cases cover the
 * ordinary layout, members that fail to be added, and the ZIP64 records needed once a count or a
 * size outgrows the classic fields.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>

#include "output/zip_writer.h"
#include "support/temp_dir.h"
#include "zip_check.h"

namespace {

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out for itself whether daylight saving time applies on that
  // date. With 0, summer times would come out an hour off in zones that have it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void set_mtime(const std::filesystem::path& path, std::time_t when) {
  // last_write_time works with the file clock, whose epoch can differ from the system clock's, so
  // the time is converted and not just copied.
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes in each run. Such data hardly compresses, so the packed
  // member stays about as long as its source.
  std::mt19937 engine(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(engine());
  return bytes;
}

class ZipWriterTest : public testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it has to stay declared after it.
  std::filesystem::path archive = dir.path() / "data3.pak";
  std::filesystem::path source(const std::string& name, std::string_view bytes) {
    const auto path = dir.path() / "copies" / name;
    write_file(path, bytes);
    return path;
  }
  void expect_readable_by_unzip() {
    std::string output;
    EXPECT_EQ(unzip_test(archive, &output), 0) << output;
  }
};

TEST_F(ZipWriterTest, WritesTheExactLayoutAndUnzipReadsIt) {
  const std::string big = random_bytes(3 * 1024 * 1024 + 17);  // several read chunks
  {
    ZipWriter zip(archive);
    zip.add_bytes("scripts/player/player_variables.scr", "Param(\"A\", 1);\n", std::time(nullptr));
    zip.add_file("d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt", source("one", "caf\xC3\xA9"));
    zip.add_file("empty.txt", source("two", ""));
    zip.add_file("big.bin", source("three", big));
    zip.close();
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 4u);
  EXPECT_EQ(walked.members[0].name, "scripts/player/player_variables.scr");
  EXPECT_EQ(walked.members[0].flags, 0);
  EXPECT_EQ(walked.members[0].content, "Param(\"A\", 1);\n");
  EXPECT_EQ(walked.members[1].name, "d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt");
  EXPECT_EQ(walked.members[1].flags, 0x0800);
  EXPECT_EQ(walked.members[1].content, "caf\xC3\xA9");
  EXPECT_EQ(walked.members[2].flags, 0);
  EXPECT_EQ(walked.members[2].content, "");
  EXPECT_EQ(walked.members[3].content, big);
  // These members are far below 4 GiB and the classic fields can hold their sizes, so no ZIP64
  // field or end record may appear.
  for (const WalkedMember& member : walked.members) EXPECT_FALSE(member.zip64_field) << member.name;
  EXPECT_FALSE(walked.zip64_end_records);
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, StampsFileMembersWithTheirLocalModificationTime) {
  const auto copy = source("one", "x");
  set_mtime(copy, local_time(2021, 3, 4, 5, 6, 9));
  {
    ZipWriter zip(archive);
    zip.add_file("x.txt", copy);
    zip.close();
  }
  // The DOS format packs the years since 1980 from bit 25, the month from bit 21, the day from 16,
  // the hour from 11, the minute from 5 and half the seconds from bit 0. The 9 seconds set above
  // become 9 / 2 = 4, so an odd second is lost.
  const std::uint32_t expected = ((2021u - 1980) << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u;
  EXPECT_EQ(walk_zip(archive).members.at(0).dos_date_time, expected);
}

// The year has seven bits and counts from 1980, so 1980 + 127 = 2107 is the last one that fits.
// One second before the range and one second after it there is no value.
TEST(DosDateTime, HoldsOnlyTheYears1980To2107) {
  EXPECT_FALSE(dos_date_time(local_time(1979, 12, 31, 23, 59, 59)));
  EXPECT_EQ(dos_date_time(local_time(1980, 1, 1, 0, 0, 0)), (1u << 21) | (1u << 16));
  // The 59 seconds are halved to 29. The date lies far beyond 2038, so local_time needs a 64-bit
  // time_t here.
  EXPECT_EQ(dos_date_time(local_time(2107, 12, 31, 23, 59, 59)),
            (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  EXPECT_FALSE(dos_date_time(local_time(2108, 1, 1, 0, 0, 0)));
}

TEST_F(ZipWriterTest, FileBefore1980FailsBeforeAnythingOfItIsWritten) {
  const auto old_copy = source("old", "from 1975");
  set_mtime(old_copy, local_time(1975, 6, 1, 12, 0, 0));
  {
    ZipWriter zip(archive);
    zip.add_bytes("first.txt", "first", std::time(nullptr));
    // The writer stays usable after the throw. As nothing of old.txt was written, after.txt
    // follows first.txt directly and the walk finds two members.
    EXPECT_THROW(zip.add_file("old.txt", old_copy), std::runtime_error);
    zip.add_file("after.txt", source("after", "after"));
    zip.close();
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[0].name, "first.txt");
  EXPECT_EQ(walked.members[1].name, "after.txt");
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, MissingOrUnreadableSourceWritesNothingOfItsMember) {
  ZipWriter zip(archive);
  zip.add_bytes("first.txt", "first", std::time(nullptr));
  EXPECT_THROW(zip.add_file("gone.txt", dir.path() / "no such file"), std::filesystem::filesystem_error);
  std::filesystem::create_directories(dir.path() / "a folder");
  // A folder is refused like a missing file. In both cases the throw must come before the member's
  // header is written, or the archive would hold more than first.txt.
  EXPECT_THROW(zip.add_file("folder.txt", dir.path() / "a folder"), std::filesystem::filesystem_error);
  zip.close();
  ASSERT_EQ(walk_zip(archive).members.size(), 1u);
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, ArchiveLeftByAFailureIsFinishedWithItsMembers) {
  try {
    ZipWriter zip(archive);
    zip.add_bytes("first.txt", "first", std::time(nullptr));
    zip.add_file("second.txt", source("second", "second"));
    // close() is not called on this path. The writer's destructor runs as the exception leaves the
    // block, and it has to write the central directory, without which the members could not be
    // listed.
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[1].content, "second");
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, ArchiveThatCannotBeCreatedFailsNamingIt) {
  try {
    // The writer does not create the missing parent folder; its constructor throws, and the
    // message must hold the path.
    ZipWriter zip(dir.path() / "missing folder" / "data3.pak");
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing folder"), std::string::npos) << e.what();
  }
}

TEST_F(ZipWriterTest, MemberCountBeyondTheClassicFieldGetsZip64EndRecords) {
  // The classic end record counts members in 16 bits and keeps 0xFFFF, 65535, as the sign that the
  // ZIP64 records hold the count. So 65534 still fits and must do without them, while 65536, which
  // would wrap to 0 in 16 bits, must have them.
  for (const std::uint64_t count : {std::uint64_t{65534}, std::uint64_t{65536}}) {
    SCOPED_TRACE(count);
    // The second round starts without the first round's archive. In the first round there is
    // nothing to remove, which remove reports by its result and not by throwing.
    std::filesystem::remove(archive);
    {
      ZipWriter zip(archive);
      for (std::uint64_t i = 0; i < count; ++i) zip.add_bytes(std::to_string(i) + ".txt", "x", std::time(nullptr));
      zip.close();
    }
    const WalkedZip walked = walk_zip(archive);
    EXPECT_EQ(walked.members.size(), count);
    EXPECT_EQ(walked.zip64_end_records, count >= 0xFFFF);
    expect_readable_by_unzip();
  }
}

// Compressing 4 GiB of zeros takes some seconds; this is the one such test.
TEST_F(ZipWriterTest, MemberOver4GiBGetsZip64RecordsAndUnzipReadsIt) {
  const auto sparse = dir.path() / "sparse.bin";
  write_file(sparse, "");
  // This is more than a 32-bit size field can hold; cut to 32 bits it would read as 12345.
  const std::uintmax_t size = (4ull << 30) + 12345;
  // Growing the empty file fills it with zeros, which take up hardly any disk space where the file
  // system supports holes.
  std::filesystem::resize_file(sparse, size);
  {
    ZipWriter zip(archive);
    zip.add_file("huge.bin", sparse);
    zip.add_file("small.txt", source("small", "small"));
    zip.close();
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_TRUE(walked.members[0].zip64_field);
  EXPECT_EQ(walked.members[0].uncompressed_size, size);
  // The zeros deflate to a few MiB, so small.txt still starts at an offset that fits in 32 bits
  // and needs no ZIP64 field of its own.
  EXPECT_FALSE(walked.members[1].zip64_field);
  EXPECT_EQ(walked.members[1].content, "small");
  expect_readable_by_unzip();
}

}  // namespace
