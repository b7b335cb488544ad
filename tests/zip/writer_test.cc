/*
 * Exercises zip::Writer end to end against real files. A typical test puts sources in a temporary
 * folder, adds them to an archive as files, as bytes or through a callback that hands out members,
 * and then closes the writer or lets it be destroyed. Only then is the archive read back, with
 * walk_zip for names, flags, sizes and contents and mostly with external unzip tools too, so the
 * writer is not judged by its own code. Later tests vary worker count, batching, interrupts and
 * process limits, and check which members survive and in what order they are reported.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <chrono>
#include <optional>
#include <ctime>
#include <random>
#include <system_error>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "support/ctrl_c.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"
#include "zip/writer.h"

namespace {

// Takes the month as 1 to 12 and the full year. Setting tm_isdst to -1 makes mktime work out
// whether daylight saving applies; a fixed 0 or 1 could shift the hour and break the timestamp
// expectations.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// last_write_time wants a file_clock time, whose epoch is up to the implementation, so the value
// goes through system_clock and from_sys. Call this after the file is written, since writing sets
// a new modification time.
void set_mtime(const std::filesystem::path& path, std::time_t when) {
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. Each byte keeps
  // the low 8 bits of one draw, which leaves deflate next to nothing to compress.
  std::mt19937 engine(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(engine());
  return bytes;
}

// GoogleTest builds a new fixture for each test, so tests share neither folder nor pool. The order
// of the fields matters: archive is initialised from dir, and pool is destroyed after any writer
// that is local to a test body.
class ZipWriterTest : public testing::Test {
 protected:
  TempDir dir;
  WorkerPool pool{platform::usable_cpu_count()};
  std::filesystem::path archive = dir.path() / "data3.pak";
  // Sources live under "copies", apart from the archive, so a source can't overwrite it. The name
  // may hold folders of its own, as "small/0.txt" does further down.
  std::filesystem::path source(const std::string& name, std::string_view bytes) {
    const auto path = dir.path() / "copies" / name;
    write_file(path, bytes);
    return path;
  }
  // The tool's output is streamed into the assertion, so it shows up only when the exit code is
  // not 0.
  void expect_readable_by_unzip() {
    std::string output;
    EXPECT_EQ(unzip_test(archive, &output), 0) << output;
  }
  void expect_readable_by_7zz(const std::filesystem::path& path) {
    std::string output;
    EXPECT_EQ(sevenzip_test(path, &output), 0) << output;
  }
};

TEST_F(ZipWriterTest, WritesTheExactLayoutAndUnzipReadsIt) {
  const std::string big = random_bytes(3 * 1024 * 1024 + 17);  // several read chunks
  {
    zip::Writer writer(archive, pool);
    writer.add_bytes("scripts/player/player_variables.scr", "Param(\"A\", 1);\n", std::time(nullptr));
    // The name is spelled as UTF-8 bytes. A hex escape swallows all hex digits that follow it, so
    // these literals work because the next characters (j, / and .) are not hex digits.
    writer.add_file("d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt", source("one", "caf\xC3\xA9"));
    writer.add_file("empty.txt", source("two", ""));
    writer.add_file("big.bin", source("three", big));
    writer.close();
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 4u);
  EXPECT_EQ(walked.members[0].name, "scripts/player/player_variables.scr");
  // Zero flags also mean that bit 3 is clear: no data descriptor follows the data, so the CRC and
  // sizes must stand in the local header itself.
  EXPECT_EQ(walked.members[0].flags, 0);
  EXPECT_EQ(walked.members[0].content, "Param(\"A\", 1);\n");
  EXPECT_EQ(walked.members[1].name, "d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt");
  // Bit 11 (0x0800) marks the name as UTF-8. It is expected just for the name with non-ASCII
  // bytes; the plain ASCII names keep flags of 0.
  EXPECT_EQ(walked.members[1].flags, 0x0800);
  EXPECT_EQ(walked.members[1].content, "caf\xC3\xA9");
  EXPECT_EQ(walked.members[2].flags, 0);
  EXPECT_EQ(walked.members[2].content, "");
  EXPECT_EQ(walked.members[3].content, big);
  for (const WalkedMember& member : walked.members) EXPECT_FALSE(member.zip64_field) << member.name;
  EXPECT_FALSE(walked.zip64_end_records);
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, StampsFileMembersWithTheirLocalModificationTime) {
  const auto copy = source("one", "x");
  set_mtime(copy, local_time(2021, 3, 4, 5, 6, 9));
  {
    zip::Writer writer(archive, pool);
    writer.add_file("x.txt", copy);
    writer.close();
  }
  // DOS time counts seconds in steps of two, so 9 seconds is stored as 4 and reads back as 8. The
  // year is an offset from 1980, here 41, in the top seven bits.
  const std::uint32_t expected = ((2021u - 1980) << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u;
  EXPECT_EQ(walk_zip(archive).members.at(0).dos_date_time, expected);
}

TEST(DosDateTime, HoldsOnlyTheYears1980To2107) {
  EXPECT_FALSE(zip::dos_date_time(local_time(1979, 12, 31, 23, 59, 59)));
  // The lowest value that can be stored: year offset 0 and midnight add nothing, which leaves
  // month 1 and day 1, or 0x00210000.
  EXPECT_EQ(zip::dos_date_time(local_time(1980, 1, 1, 0, 0, 0)), (1u << 21) | (1u << 16));
  // Seven bits hold year offsets up to 127, and 1980 + 127 is 2107. Second 59 halves to 29, the
  // largest value the seconds field takes here.
  EXPECT_EQ(zip::dos_date_time(local_time(2107, 12, 31, 23, 59, 59)),
            (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  // An offset of 128 would need an eighth bit, so the result must be empty rather than wrap round
  // to 1980.
  EXPECT_FALSE(zip::dos_date_time(local_time(2108, 1, 1, 0, 0, 0)));
}

TEST_F(ZipWriterTest, FileBefore1980FailsBeforeAnythingOfItIsWritten) {
  const auto old_copy = source("old", "from 1975");
  set_mtime(old_copy, local_time(1975, 6, 1, 12, 0, 0));
  {
    zip::Writer writer(archive, pool);
    writer.add_bytes("first.txt", "first", std::time(nullptr));
    EXPECT_THROW(writer.add_file("old.txt", old_copy), std::runtime_error);
    // Adding a member after the failure shows that the writer stays usable and that the refused
    // file left no stray bytes between its neighbours.
    writer.add_file("after.txt", source("after", "after"));
    writer.close();
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_EQ(walked.members[0].name, "first.txt");
  EXPECT_EQ(walked.members[1].name, "after.txt");
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, MissingOrUnreadableSourceWritesNothingOfItsMember) {
  zip::Writer writer(archive, pool);
  writer.add_bytes("first.txt", "first", std::time(nullptr));
  EXPECT_THROW(writer.add_file("gone.txt", dir.path() / "no such file"), std::filesystem::filesystem_error);
  // A folder exists but can't be read as a file. On POSIX systems even opening it for reading can
  // succeed, so this takes another path than the missing file above, yet must end in the same
  // exception type.
  std::filesystem::create_directories(dir.path() / "a folder");
  EXPECT_THROW(writer.add_file("folder.txt", dir.path() / "a folder"), std::filesystem::filesystem_error);
  writer.close();
  ASSERT_EQ(walk_zip(archive).members.size(), 1u);
  expect_readable_by_unzip();
}

TEST_F(ZipWriterTest, ArchiveLeftByAFailureIsFinishedWithItsMembers) {
  try {
    zip::Writer writer(archive, pool);
    writer.add_bytes("first.txt", "first", std::time(nullptr));
    writer.add_file("second.txt", source("second", "second"));
    // There is no close() before this throw. Unwinding destroys the writer before the handler is
    // reached, so its destructor has to write the central directory and end record that the checks
    // below read.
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
    // The parent folder is never created, so the constructor must throw rather than make it. If it
    // doesn't, FAIL() records the failure and returns from the test.
    zip::Writer writer(dir.path() / "missing folder" / "data3.pak", pool);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing folder"), std::string::npos) << e.what();
  }
}

TEST_F(ZipWriterTest, MemberCountBeyondTheClassicFieldGetsZip64EndRecords) {
  // The classic end record counts members in 16 bits and reserves 0xFFFF to say that the real
  // count is in the Zip64 records. 65534 still fits; 65536 would wrap to 0 if it were cut to 16
  // bits.
  for (const std::uint64_t count : {std::uint64_t{65534}, std::uint64_t{65536}}) {
    SCOPED_TRACE(count);
    // Both rounds use the same path, so the first archive is removed before the second. In the
    // first round there is nothing to delete, which remove() reports as false, not as an error.
    std::filesystem::remove(archive);
    {
      zip::Writer writer(archive, pool);
      for (std::uint64_t i = 0; i < count; ++i) writer.add_bytes(std::to_string(i) + ".txt", "x", std::time(nullptr));
      writer.close();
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
  // The ull suffix is needed because 4 << 30 overflows an int. The result, 4294979641, is beyond
  // what a 32-bit size field can hold.
  const std::uintmax_t size = (4ull << 30) + 12345;
  // Growing an empty file this way fills it with zeros, and on file systems with sparse files it
  // takes up almost no disk space.
  std::filesystem::resize_file(sparse, size);
  {
    zip::Writer writer(archive, pool);
    writer.add_file("huge.bin", sparse);
    writer.add_file("small.txt", source("small", "small"));
    writer.close();
  }
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 2u);
  EXPECT_TRUE(walked.members[0].zip64_field);
  // For this member the size is compared, not the content, which spares the test a second 4 GiB
  // string to compare against.
  EXPECT_EQ(walked.members[0].uncompressed_size, size);
  // Zeros deflate by up to about a thousand to one, so the huge member takes only megabytes in the
  // archive. The small one after it therefore starts at an offset that fits 32 bits and needs no
  // Zip64 field.
  EXPECT_FALSE(walked.members[1].zip64_field);
  EXPECT_EQ(walked.members[1].content, "small");
  expect_readable_by_unzip();
}

// Member sizes around the block size, where a wrong cut or a wrong last
// block shows: up to the block size a member is one libdeflate stream,
// beyond it blocks that continue the stream.
const std::size_t BLOCK = zip::DEFLATE_BLOCK_SIZE;
// Covers no data, a single byte, one byte either side of the cut, the cut itself, and several
// blocks with a remainder.
const std::size_t ROUND_TRIP_SIZES[] = {0, 1, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 12345};


TEST_F(ZipWriterTest, EverySizeAroundTheBlockSizeAndEveryKindOfDataComesBackExactly) {
  for (const SampleKind& kind : SAMPLE_KINDS) {
    SCOPED_TRACE(kind.name);
    const auto path = dir.path() / (std::string(kind.name) + ".zip");
    std::vector<std::string> contents;
    {
      zip::Writer writer(path, pool);
      // Each content goes in twice, first from a file and then from memory. So contents[i] is
      // expected at members 2 * i and 2 * i + 1, and the six sizes give twelve members per
      // archive.
      for (const std::size_t size : ROUND_TRIP_SIZES) {
        contents.push_back(kind.make(size));
        const std::string name = std::string(kind.name) + "_" + std::to_string(size);
        writer.add_file(name + ".file", source(name, contents.back()));
        writer.add_bytes(name + ".bytes", contents.back(), std::time(nullptr));
      }
      writer.close();
    }
    const WalkedZip walked = walk_zip(path);  // inflates every member with zlib, checks CRC and sizes
    ASSERT_EQ(walked.members.size(), 2 * contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
      EXPECT_EQ(walked.members[2 * i].content, contents[i]) << walked.members[2 * i].name;
      EXPECT_EQ(walked.members[2 * i + 1].content, contents[i]) << walked.members[2 * i + 1].name;
    }
    std::string output;
    EXPECT_EQ(unzip_test(path, &output), 0) << output;
    expect_readable_by_7zz(path);
    EXPECT_EQ(python_zipfile_test(path, &output), 0) << output;
  }
}

TEST_F(ZipWriterTest, BytesAreTheSameWithOneWorkerAndWithMany) {
  // Timestamps are part of the archive's bytes. Every source and the in-memory member get this one
  // stamp, as archives written at different moments would otherwise differ for reasons unrelated
  // to workers.
  const std::time_t stamp = local_time(2022, 7, 8, 9, 10, 12);
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  const auto add_source = [&](const std::string& name, const std::string& bytes) {
    files.emplace_back(name, source(name, bytes));
    set_mtime(files.back().second, stamp);
  };
  add_source("table.scr", text_bytes(8 * BLOCK + 999));
  add_source("noise.dds", incompressible_bytes(5 * BLOCK + 3));
  add_source("empty.txt", "");
  // Sizes run from 100 to 3883 bytes (100 + 97 * 39), and i is passed on to text_bytes as its
  // second argument.
  for (int i = 0; i < 40; ++i) add_source("small/" + std::to_string(i) + ".txt", text_bytes(100 + 97 * i, i));
  add_source("pattern.bin", repetitive_bytes(3 * BLOCK));
  // One-piece members that a batch of sources cannot all make the piece of.
  for (int i = 0; i < 3; ++i) add_source("near/" + std::to_string(i) + ".txt", text_bytes(BLOCK - i, i));
  // One by one (add_file), or through batches of sources made ahead
  // (add_sources), whose small members come with their piece made.
  const auto write_with = [&](std::size_t workers, bool batched) {
    const auto path = dir.path() / ("with_" + std::to_string(workers) + (batched ? "_batched" : "") + ".zip");
    WorkerPool workers_pool(workers);
    zip::Writer writer(path, workers_pool);
    writer.add_bytes("scripts/player/player_variables.scr", text_bytes(2 * BLOCK + 5), stamp);
    if (batched) {
      auto next = files.begin();
      // The callback hands out one member per call and ends the list with nullopt. Its iterator
      // lives outside the lambda, so each call carries on where the last one stopped.
      writer.add_sources([&]() -> std::optional<zip::MemberToAdd> {
        if (next == files.end()) return std::nullopt;
        const auto& [name, file] = *next++;
        // name and file are captured by copy, so the inner callable owns what it needs and may run
        // long after this call has returned.
        return zip::MemberToAdd{[name, file] { return zip::file_member_source(name, file); }, {}};
      });
    } else {
      for (const auto& [name, file] : files) writer.add_file(name, file);
    }
    writer.close();
    return path;
  };
  // One worker without batches is the reference. The loops below skip that combination and compare
  // the other seven with it.
  const auto one = write_with(1, false);
  EXPECT_EQ(walk_zip(one).members.size(), files.size() + 1);
  for (const bool batched : {false, true}) {
    for (const std::size_t workers : {1u, 2u, 3u, 16u}) {
      if (workers == 1 && !batched) continue;
      SCOPED_TRACE(std::to_string(workers) + (batched ? " batched" : ""));
      // EXPECT_TRUE over == is deliberate: EXPECT_EQ would print both archives in full on a
      // mismatch.
      EXPECT_TRUE(read_file(write_with(workers, batched)) == read_file(one));
    }
  }
}

TEST_F(ZipWriterTest, EachMemberIsReportedOnceItIsCompletelyInTheFile) {
  const std::string big = text_bytes(5 * BLOCK + 77);
  const std::vector<std::filesystem::path> sources{source("a", "first"), source("b", big), source("c", "third")};
  std::vector<std::size_t> reported;
  std::vector<std::string> file_when_reported;
  const auto notices = [&](std::size_t index) {
    zip::MemberNotices notices;
    // index is captured by value because it is a parameter of the factory and is gone when the
    // callback runs. The vectors are captured by reference and outlive the writer, which is
    // destroyed in the inner scope. They have no lock, so the writer must call these notices one
    // at a time.
    notices.written = [&, index] {
      reported.push_back(index);
      // Reads the archive through a separate open while the writer still has it, so bytes held
      // back in a buffer of the writer would be missing from this snapshot.
      file_when_reported.push_back(read_file(archive));
    };
    return notices;
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  {
    WorkerPool workers_pool(4);
    zip::Writer writer(archive, workers_pool);
    writer.add_file("a.txt", sources[0], notices(0));
    zip::MemberNotices big_notices = notices(1);
    big_notices.progress = [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); };
    writer.add_file("b.txt", sources[1], big_notices);
    writer.add_file("c.txt", sources[2], notices(2));
    writer.add_bytes("d.txt", "fourth", std::time(nullptr), notices(3));
    writer.close();
  }
  EXPECT_EQ(reported, (std::vector<std::size_t>{0, 1, 2, 3}));
  const std::string final_bytes = read_file(archive);
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), 4u);
  ASSERT_EQ(file_when_reported.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Header (with its final CRC and sizes) and data were all there already.
    const std::size_t end = walked.members[i].data_end;
    ASSERT_GE(file_when_reported[i].size(), end);
    // Compares everything up to the end of member i with the finished archive. A header patched
    // after the notice would show up as a difference, even though the snapshot is long enough.
    EXPECT_TRUE(file_when_reported[i].compare(0, end, final_bytes, 0, end) == 0);
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  // One report per full block, then one for the end. With 5 * BLOCK + 77 bytes that is BLOCK to 5
  // * BLOCK and then the full size, six in all. The strict < keeps a size that is an exact
  // multiple from being expected twice.
  for (std::uint64_t done = BLOCK; done < big.size(); done += BLOCK) expected.emplace_back(done, big.size());
  expected.emplace_back(big.size(), big.size());
  EXPECT_EQ(progress, expected);
}

TEST_F(ZipWriterTest, UnusableSourceIsReportedAfterTheMembersQueuedBeforeIt) {
  std::vector<std::string> events;
  const auto noting = [&](const std::string& name) {
    zip::MemberNotices notices;
    // name is copied because the argument is a temporary string that dies with the add call, while
    // the notice may fire during a later one.
    notices.written = [&events, name] { events.push_back(name); };
    return notices;
  };
  WorkerPool workers_pool(2);
  zip::Writer writer(archive, workers_pool);
  writer.add_bytes("one.txt", "one", std::time(nullptr), noting("one"));
  writer.add_file("two.txt", source("two", text_bytes(3 * BLOCK)), noting("two"));
  writer.add_file("three.txt", source("three", "three"), noting("three"));
  try {
    writer.add_file("gone.txt", dir.path() / "no such file", noting("gone"));
  } catch (const std::filesystem::filesystem_error& e) {
    // Recorded in the same list as the notices, so the position of this entry shows that add_file
    // reported the three queued members before it threw. The notice for "gone" must not appear at
    // all.
    events.push_back("failure naming " + path_text(e.path1().filename()));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"one", "two", "three", "failure naming no such file"}));
  writer.close();
  EXPECT_EQ(walk_zip(archive).members.size(), 3u);
}

// Through batches of sources made ahead, a source that cannot be made is
// reported where add_file() reports it: after every member before it, in a
// batch before its own; the members after it are dropped, unreported, and
// the writer goes on with what is added next.
TEST_F(ZipWriterTest, BatchedSourceThatCannotBeMadeIsReportedAfterTheMembersBeforeIt) {
  std::vector<std::pair<std::string, std::filesystem::path>> members;
  // Forty small members are more than one batch of 32, so the bad source falls in a later batch
  // with other members before it. Indexes 0 to 39 are small, 40 is big, 41 is gone and 42 is
  // after.
  for (int i = 0; i < 40; ++i) members.emplace_back("small" + std::to_string(i), source("s" + std::to_string(i), "x"));
  members.emplace_back("big", source("big", text_bytes(3 * BLOCK)));
  members.emplace_back("gone", dir.path() / "no such file");
  members.emplace_back("after", source("after", "after"));
  std::vector<std::string> events;
  WorkerPool workers_pool(4);
  zip::Writer writer(archive, workers_pool);
  auto next = members.begin();
  try {
    writer.add_sources([&]() -> std::optional<zip::MemberToAdd> {
      if (next == members.end()) return std::nullopt;
      const auto& [name, file] = *next++;
      zip::MemberNotices notices;
      notices.written = [&events, name] { events.push_back(name); };
      return zip::MemberToAdd{[name, file] { return zip::file_member_source(name, file); }, notices};
    });
  } catch (const std::filesystem::filesystem_error& e) {
    events.push_back("failure naming " + path_text(e.path1().filename()));
  }
  std::vector<std::string> expected;
  // The 41 names are the forty small members and the big one. "after" is left out although the
  // callback can hand it out.
  for (std::size_t i = 0; i < 41; ++i) expected.push_back(members[i].first);
  expected.push_back("failure naming no such file");
  EXPECT_EQ(events, expected);
  writer.add_file("later", source("later", "later"));
  writer.close();
  const WalkedZip walked = walk_zip(archive);
  // 41 members from the batches and "later", which takes index 41 directly behind the big one,
  // where the failed source would have stood.
  ASSERT_EQ(walked.members.size(), 42u);
  EXPECT_EQ(walked.members[40].content, text_bytes(3 * BLOCK));
  EXPECT_EQ(walked.members[41].content, "later");
  expect_readable_by_unzip();
}

// Ctrl+C while the blocks of a big member are being written: the member cut
// short gives its place back, the members after it never start, and the
// archive holds exactly the members before it.
TEST_F(ZipWriterTest, CtrlCDuringAManyBlockMemberKeepsExactlyTheMembersBeforeIt) {
  const auto first = source("first", "first");
  const auto big = source("big", text_bytes(20 * BLOCK));
  const auto after = source("after", "after");
  // Makes its own pool because threads don't survive a fork: in a forked child the fixture's pool
  // would have no running workers. The outcome is returned as a bool and becomes the exit code,
  // since an EXPECT that fails in the child isn't counted in the parent.
  const auto run = [&] {
    platform::init_console();
    bool interrupted = false;
    try {
      WorkerPool workers_pool(4);
      zip::Writer writer(archive, workers_pool);
      writer.add_file("first.txt", first);
      zip::MemberNotices notices;
      notices.progress = [](std::uint64_t done, std::uint64_t) {
        // Fires once, after 3 of 20 blocks, so the member is well under way and far from done when
        // the interrupt arrives.
        if (done == 3 * BLOCK) press_ctrl_c();
      };
      writer.add_file("big.txt", big, notices);
      writer.add_file("after.txt", after);
      writer.close();
    } catch (const Interrupted&) {
      interrupted = true;
    }
    // The writer is already destroyed here, by unwinding on an interrupt or by leaving the try
    // block, so the archive on disk is final.
    const WalkedZip walked = walk_zip(archive);
    return interrupted && walked.members.size() == 1 && walked.members[0].content == "first" &&
           unzip_test(archive) == 0;
  };
  // The interrupt flag cannot be taken back, so it is raised in a child.
  EXPECT_EXIT(std::exit(run() ? 0 : 1), testing::ExitedWithCode(0), "");
}

#ifndef _WIN32
// Members made ahead in batches keep few files open, however many are
// added: a big member's source is the last its batch makes. Here the
// process may open a few dozen files more than it has open; four workers'
// batches of 32 would otherwise hold hundreds.
TEST_F(ZipWriterTest, BatchesOfBigMembersHoldFewFilesOpen) {
  std::vector<std::filesystem::path> files;
  // One byte over the block size makes each file a member of several blocks, the kind whose source
  // stays open until it is written.
  for (int i = 0; i < 120; ++i) files.push_back(source("big" + std::to_string(i), repetitive_bytes(BLOCK + 1)));
  std::size_t open_now = 0;
  // Counts the open descriptors through /proc, which ties this test to Linux. The count includes
  // the one the iterator itself uses to read the folder.
  for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++open_now;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Lowers only the soft limit, which an unprivileged process may raise again up to the unchanged
  // hard limit. That is what lets the saved value be restored below.
  lowered.rlim_cur = open_now + 48;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The failure is kept as text and checked after the limit is back, so neither an exception nor
  // an early return from an assertion can leave the lowered limit to later tests.
  std::string failure;
  try {
    WorkerPool workers_pool(4);
    zip::Writer writer(archive, workers_pool);
    auto next = files.begin();
    writer.add_sources([&]() -> std::optional<zip::MemberToAdd> {
      if (next == files.end()) return std::nullopt;
      const std::filesystem::path file = *next++;
      return zip::MemberToAdd{[file] { return zip::file_member_source(path_text(file.filename()), file); }, {}};
    });
    writer.close();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(failure, "");
  const WalkedZip walked = walk_zip(archive);
  ASSERT_EQ(walked.members.size(), files.size());
  EXPECT_EQ(walked.members.back().content, repetitive_bytes(BLOCK + 1));
}

// A write that fails (here at a file-size limit, as on a full disk) is the
// failure reported, with the system's cause and the archive's name; the
// member cut short is dropped, so the archive keeps the complete ones.
TEST_F(ZipWriterTest, AFailedWriteNamesTheArchiveAndKeepsTheCompleteMembers) {
  // Both sources are written before the limit is lowered, because it applies to every file the
  // process writes and the big source alone is twice as long as it allows.
  const auto first = source("first", "first");
  // The data must not compress: eight blocks of text could shrink below the four-block limit, and
  // no write would fail.
  const auto big = source("big", incompressible_bytes(8 * BLOCK));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns
  // EFBIG instead, which the writer can report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved;
  lowered.rlim_cur = 4 * BLOCK;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  std::error_code cause;
  std::string message;
  try {
    WorkerPool workers_pool(4);
    zip::Writer writer(archive, workers_pool);
    writer.add_file("first.txt", first);
    writer.add_file("big.bin", big);
    writer.close();
  } catch (const std::system_error& e) {
    cause = e.code();
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  // Two error_code values are equal only if their categories match too, so the writer has to throw
  // with generic_category; the same number under system_category would fail here.
  EXPECT_EQ(cause, std::error_code(EFBIG, std::generic_category()));
  EXPECT_NE(message.find(path_text(archive)), std::string::npos) << message;
  const WalkedZip walked = walk_zip(archive);
  // The writer was destroyed while the limit was still lowered, so the end records had to fit
  // under it as well, in space the dropped member gave back.
  ASSERT_EQ(walked.members.size(), 1u);
  EXPECT_EQ(walked.members[0].content, "first");
  expect_readable_by_unzip();
}
#endif

}  // namespace
