// The 7z header as the reader reads and checks it before anything is
// decoded: what 7-Zip's tools write opens, whatever optional properties it
// holds; counts that disagree fail the archive as damaged, and so do counts
// no header could hold, before anything is allocated for them.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "common/path_text.h"
#include "sevenz/reader.h"
#include "support/host_command.h"
#include "support/libarchive_7z.h"
#include "support/seven_zip_builder.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

std::string read_whole(SevenZipReader& reader, std::string_view name) {
  std::string bytes;
  reader.copy_to(name, [&bytes](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

// The message opening the archive `bytes` fails with; empty when it opens.
std::string open_failure(const TempDir& dir, const std::string& bytes) {
  write_file(dir.path() / "m.7z", bytes);
  try {
    SevenZipReader::open_file(dir.path() / "m.7z");
    return {};
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

std::string damaged(const TempDir& dir) {
  return "cannot read 7z archive '" + path_text(dir.path() / "m.7z") + "': Damaged 7-Zip archive";
}

// Two of the header faults that let libarchive hand out names and streams
// by position, so that members got each other's names or bytes.
class MisleadingHeader : public testing::Test {
 protected:
  void SetUp() override { make_7z(archive, {{"a.txt", "A"}, {"b.txt", "B"}, {"e.txt", ""}}, "-m0=copy -mhc=off"); }
  void expect_refused() {
    const std::string expected = "cannot read 7z archive '" + path_text(archive) + "': Damaged 7-Zip archive";
    try {
      SevenZipReader::open_file(archive);
      ADD_FAILURE() << "the archive opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    // libarchive took the archive: the fixture is one that misled it.
    EXPECT_TRUE(read_with_libarchive(read_file(archive)).listed_all);
  }
  TempDir dir;
  std::filesystem::path archive = dir.path() / "m.7z";
};

// The "." of "a.txt" made a NUL: the names are one more than the entries.
TEST_F(MisleadingHeader, ANameMoreThanTheEntriesFailsTheArchive) {
  patch_7z_header(archive, std::string("a\0.\0t\0x\0t\0", 10), std::string("a\0\0\0t\0x\0t\0", 10));
  expect_refused();
}

// e.txt is listed first; a.txt marked as an empty stream too, its stream
// still there.
TEST_F(MisleadingHeader, AnEntryMarkedEmptyWhoseStreamIsThereFailsTheArchive) {
  patch_7z_header(archive, "\x0E\x01\x80", "\x0E\x01\xC0");
  expect_refused();
}

// Properties 7-Zip reads past (or writes itself) change nothing of the
// listing or the data.
struct PropertyCase {
  const char* label;
  std::string archive_properties;
  std::string first, last;
};

void PrintTo(const PropertyCase& c, std::ostream* out) { *out << c.label; }

// A property of eight bytes for each of `files` files, all of them there.
std::string numbers_for(std::uint64_t id, std::size_t files) {
  return seven_zip_property(id, std::string("\x01\x00", 2) + std::string(8 * files, '\x11'));
}

const PropertyCase PROPERTY_CASES[] = {
    {"Dummy", "", seven_zip_property(0x19, std::string(7, '\0')), ""},
    {"DummyAfterTheNames", "", "", seven_zip_property(0x19, std::string(3, '\0'))},
    {"StartPositions", "", "", numbers_for(0x18, 3)},
    {"Times", "", numbers_for(0x12, 3) + numbers_for(0x13, 3), numbers_for(0x14, 3)},
    {"SomeTimes", "", "", seven_zip_property(0x14, std::string("\x00\xA0\x00", 3) + std::string(16, '\x22'))},
    {"Comment", "", "", seven_zip_property(0x16, std::string("a comment\0", 10))},
    {"UnknownProperty", "", seven_zip_property(0x25, "what a later writer may add"), ""},
    {"ArchiveProperties", seven_zip_property(0x31, "xyz") + seven_zip_property(0x32, ""), "", ""},
};

class OptionalProperty : public testing::TestWithParam<PropertyCase> {};

TEST_P(OptionalProperty, IsSteppedOver) {
  SevenZipBuild build;
  build.files = {{.name = u"a.txt", .data = "first"},
                 {.name = u"dir", .is_directory = true},
                 {.name = u"dir/b.txt", .data = "second", .attributes = 0x20}};
  build.archive_properties = GetParam().archive_properties;
  build.first_properties = GetParam().first;
  build.last_properties = GetParam().last;
  TempDir dir;
  write_file(dir.path() / "m.7z", build_7z(build));
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  ASSERT_EQ(reader.entries().size(), 3u);
  EXPECT_EQ(reader.entries()[1].name, "dir");
  EXPECT_TRUE(reader.entries()[1].is_directory);
  EXPECT_EQ(read_whole(reader, "a.txt"), "first");
  EXPECT_EQ(read_whole(reader, "dir/b.txt"), "second");
}

INSTANTIATE_TEST_SUITE_P(Properties, OptionalProperty, testing::ValuesIn(PROPERTY_CASES),
                         [](const testing::TestParamInfo<PropertyCase>& info) {
                           return std::string(info.param.label);
                         });

// Headers whose parts disagree, built byte by byte.
struct FaultCase {
  const char* label;
  SevenZipBuild build;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

SevenZipBuild two_files() { return {.files = {{.name = u"a.txt", .data = "A"}, {.name = u"e.txt"}}}; }

SevenZipBuild with(SevenZipBuild build, void (*change)(SevenZipBuild&)) {
  change(build);
  return build;
}

const std::string NAME_A = std::string("a\0.\0t\0x\0t\0\0\0", 12);

const FaultCase FAULT_CASES[] = {
    {"ANameFewer", with(two_files(), [](SevenZipBuild& b) { b.names = seven_zip_property(0x11, "\0" + NAME_A); })},
    {"NoNames", with(two_files(), [](SevenZipBuild& b) { b.names = ""; })},
    {"AnEmptyName", with(two_files(), [](SevenZipBuild& b) { b.files[0].name = u""; })},
    {"NamesInAnotherStream",
     with(two_files(), [](SevenZipBuild& b) { b.names = seven_zip_property(0x11, std::string("\x01\x00", 2)); })},
    {"AFileMoreThanTheStreamsAndFlags", with(two_files(), [](SevenZipBuild& b) { b.file_count = 3; })},
    {"AFileFewer", with(two_files(), [](SevenZipBuild& b) { b.file_count = 1; })},
    {"EveryFileMarkedEmpty",
     with(two_files(), [](SevenZipBuild& b) { b.empty_flags = seven_zip_property(0x0E, "\xC0"); })},
    {"NoFileMarkedEmpty", with(two_files(), [](SevenZipBuild& b) { b.empty_flags = ""; })},
    {"EmptyFileBitsLongerThanTheirProperty",
     with(two_files(),
          [](SevenZipBuild& b) {
            b.empty_flags = seven_zip_property(0x0E, "\x40") + seven_zip_property(0x0F, std::string("\x80\x00", 2));
          })},
    {"AttributesForFewerFiles", with(two_files(),
                                     [](SevenZipBuild& b) {
                                       b.last_properties =
                                           seven_zip_property(0x15, std::string("\x01\x00\x20\x00\x00\x00", 6));
                                     })},
    {"TimesCutShort", with(two_files(),
                           [](SevenZipBuild& b) {
                             b.last_properties = seven_zip_property(0x14, std::string("\x01\x00", 2) + "1234567");
                           })},
    {"AHugeFileCount", with(two_files(), [](SevenZipBuild& b) { b.file_count = std::uint64_t{1} << 62; })},
};

class InconsistentHeader : public testing::TestWithParam<FaultCase> {};

TEST_P(InconsistentHeader, FailsTheArchiveAsDamaged) {
  TempDir dir;
  EXPECT_EQ(open_failure(dir, build_7z(GetParam().build)), damaged(dir));
}

INSTANTIATE_TEST_SUITE_P(Faults, InconsistentHeader, testing::ValuesIn(FAULT_CASES),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

// A plain header of the streams info `streams`, written out by hand, and
// `files` files named "f" that own its streams.
std::string header_with_streams(const std::string& streams, std::size_t files) {
  std::string names(1, '\0');
  for (std::size_t i = 0; i < files; ++i) names += std::string("f\0\0\0", 4);
  return "\x01\x04" + streams + "\x05" + seven_zip_number(files) + seven_zip_property(0x11, names) + '\0' + '\0';
}

const std::string PACK_OF_4 = std::string("\x06\x00\x01\x09\x04\x00", 6);
const std::string COPY_FOLDER = std::string("\x07\x0B\x01\x00\x01\x01\x00", 7);

struct StreamsCase {
  const char* label;
  std::string streams;
  std::size_t files;
};

void PrintTo(const StreamsCase& c, std::ostream* out) { *out << c.label; }

const StreamsCase STREAMS_CASES[] = {
    {"StreamSizesAboveTheFolder", PACK_OF_4 + COPY_FOLDER + std::string("\x0C\x04\x00\x08\x0D\x02\x09\x05\x00\x00", 10),
     2},
    {"MoreStreamsThanSizes", PACK_OF_4 + COPY_FOLDER + std::string("\x0C\x04\x00\x08\x0D\x02\x00\x00", 8), 2},
    {"TwoCrcPropertiesForTheStreams",
     PACK_OF_4 + COPY_FOLDER + std::string("\x0C\x04\x00\x08\x0D\x02\x09\x01", 8) +
         std::string("\x0A\x01\x04\x6a\xb3\xa3\xb3\xd7\x15\x51", 10) +
         std::string("\x0A\x01\x04\x6a\xb3\xa3\xb3\xd7\x15\x51\x00\x00", 12),
     2},
    {"AFolderWithoutPackedStreams", COPY_FOLDER + std::string("\x0C\x04\x00\x00", 4), 1},
    {"PackedDataBeyondTheHeader",
     std::string("\x06\x00\x01\x09\x05\x00", 6) + COPY_FOLDER + std::string("\x0C\x05\x00\x00", 4), 1},
    {"PackedDataFarBeyond",
     std::string("\x06\x7F\x01\x09\x04\x00", 6) + COPY_FOLDER + std::string("\x0C\x04\x00\x00", 4), 1},
    // Two coders whose bonds feed each other, and neither the folder.
    {"BondsInACycle",
     PACK_OF_4 + std::string("\x07\x0B\x01\x00\x03\x01\x00\x01\x00\x01\x00\x00\x01\x01\x00\x0C\x04\x04\x04\x00", 20),
     1},
    {"ABondToNoCoder", PACK_OF_4 + std::string("\x07\x0B\x01\x00\x02\x01\x00\x01\x00\x00\x05\x0C\x04\x04\x00", 15), 1},
    {"NoCoders", PACK_OF_4 + std::string("\x07\x0B\x01\x00\x00\x0C\x00", 7), 1},
    {"AHugeFolderCount", PACK_OF_4 + std::string("\x07\x0B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x3F\x00", 12), 1},
    {"AHugePackCount", std::string("\x06\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x3F\x09\x04\x00", 14), 1},
    {"AHugeStreamCount",
     PACK_OF_4 + COPY_FOLDER + std::string("\x0C\x04\x00\x08\x0D\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x3F\x00", 15), 1},
};

class InconsistentStreams : public testing::TestWithParam<StreamsCase> {};

TEST_P(InconsistentStreams, FailTheArchiveAsDamaged) {
  TempDir dir;
  EXPECT_EQ(open_failure(dir, seven_zip_archive("DATA", header_with_streams(GetParam().streams, GetParam().files))),
            damaged(dir));
}

INSTANTIATE_TEST_SUITE_P(Faults, InconsistentStreams, testing::ValuesIn(STREAMS_CASES),
                         [](const testing::TestParamInfo<StreamsCase>& info) { return std::string(info.param.label); });

// The same hand-written streams, consistent, do open: the faults above are
// what fails them.
TEST(InconsistentStreams, TheirConsistentFormOpens) {
  TempDir dir;
  const std::string streams = PACK_OF_4 + COPY_FOLDER + std::string("\x0C\x04\x00\x08\x0D\x02\x09\x01\x0A\x01", 10) +
                              std::string("\x04\x6a\xb3\xa3\xb3\xd7\x15\x51\x00\x00", 10);
  EXPECT_EQ(open_failure(dir, seven_zip_archive("DATA", header_with_streams(streams, 2))), "");
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  ASSERT_EQ(reader.entries().size(), 2u);
}

// An archive of `files` empty files, each named "x".
std::string empty_files(std::size_t files) {
  const std::string flags((files + 7) / 8, '\xFF');
  std::string names(1, '\0');
  for (std::size_t i = 0; i < files; ++i) names += std::string("x\0\0\0", 4);
  return seven_zip_archive("", "\x01\x05" + seven_zip_number(files) + seven_zip_property(0x0E, flags) +
                                   seven_zip_property(0x0F, flags) + seven_zip_property(0x11, names) + '\0' + '\0');
}

// A million entries list; one more is more than the reader takes.
TEST(SevenZipHeader, ListsAtMostAMillionEntries) {
  TempDir dir;
  EXPECT_EQ(open_failure(dir, empty_files(1'000'000)), "");
  EXPECT_EQ(open_failure(dir, empty_files(1'000'001)), damaged(dir));
}

TEST(SevenZipHeader, AnEmptyArchiveListsNothing) {
  TempDir dir;
  make_7z(dir.path() / "full.7z", {{"a.txt", "A"}});
  ASSERT_EQ(run_host_command("7zz d -bso0 " + shell_quoted(host_path(dir.path() / "full.7z")) + " a.txt").status, 0);
  for (const std::string& bytes : {read_file(dir.path() / "full.7z"), build_7z({})}) {
    write_file(dir.path() / "m.7z", bytes);
    EXPECT_TRUE(SevenZipReader::open_file(dir.path() / "m.7z").entries().empty());
  }
}

// A start header that disagrees with its CRC, or of another major version,
// is refused as 7-Zip refuses it.
TEST(SevenZipHeader, AStartHeaderIsCheckedAgainstItsCrcAndVersion) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"a.txt", "A"}});
  std::string bytes = read_file(dir.path() / "m.7z");
  bytes[20] ^= 1;
  EXPECT_EQ(open_failure(dir, bytes), damaged(dir));
  bytes[20] ^= 1;
  bytes[6] = 1;
  EXPECT_EQ(open_failure(dir, bytes),
            "cannot read 7z archive '" + path_text(dir.path() / "m.7z") + "': Unrecognized archive format");
}

// Names as the listing shows them: a lone surrogate as U+FFFD, characters
// beyond the BMP from their pairs, a folder's trailing slash dropped, a
// folder by its Unix mode though it has data.
TEST(SevenZipHeader, NamesAndFolderFlagsReadAsTheListingShowsThem) {
  SevenZipBuild build;
  build.files = {{.name = std::u16string(u"lone ") + char16_t(0xD800) + u"x", .data = "1"},
                 {.name = utf16_of("emoji \U0001F600"), .data = "2"},
                 {.name = u"folder/", .is_directory = true},
                 {.name = u"unix folder", .data = "data", .attributes = 0x41ED8010},
                 {.name = u"dup", .data = "first"},
                 {.name = u"dup", .data = "second"}};
  TempDir dir;
  write_file(dir.path() / "m.7z", build_7z(build));
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  std::map<std::string, bool> directory;
  for (const SevenZipEntry& entry : reader.entries()) directory[entry.name] = entry.is_directory;
  EXPECT_EQ(directory, (std::map<std::string, bool>{{"lone \xEF\xBF\xBDx", false},
                                                    {"emoji \xF0\x9F\x98\x80", false},
                                                    {"folder", true},
                                                    {"unix folder", true},
                                                    {"dup", false}}));
  EXPECT_EQ(read_whole(reader, "lone \xEF\xBF\xBDx"), "1");
  EXPECT_EQ(read_whole(reader, "dup"), "second");
}

}  // namespace
