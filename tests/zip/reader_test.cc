#include "zip/reader.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "intake/archive.h"
#include "support/console_texts.h"
#include "support/ctrl_c.h"
#include "support/host_command.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "zip/bzip2_decoder.h"
#include "zip/cp437.h"
#include "zip/lzma_decoder.h"
#include "zip/name.h"

namespace {

constexpr std::uint16_t UTF8_FLAG = 0x0800;
constexpr std::uint16_t ENCRYPTED_FLAG = 0x0001;
constexpr std::uint16_t LZMA_END_MARKER_FLAG = 0x0002;

ZipFixtureEntry entry(std::string name, std::string data, std::uint16_t method = 0, std::uint16_t flags = 0) {
  ZipFixtureEntry member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.method = method;
  member.flags = flags;
  return member;
}

// Varied, partly repetitive text, long enough to need several pieces.
std::string sample_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += "Param(\"key_" + std::to_string(i * 7919 % 1000) + "\", 1);\n";
  text.resize(size);
  return text;
}

// The message of the std::runtime_error that `action` throws.
template <typename Action>
std::string failure_of(Action action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  ADD_FAILURE() << "no std::runtime_error was thrown";
  return {};
}

// --- Names -----------------------------------------------------------------

#ifdef _WIN32
// The system's own code page 437 converter, as an independent check of the
// table. Without MB_USEGLYPHCHARS it keeps bytes 0x00-0x1F and 0x7F as the
// control characters, as iconv does.
std::string iconv_cp437(const std::string& bytes) {
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(bytes.size(), L'\0');
  const int chars = ::MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), size);
  if (chars <= 0) return "MultiByteToWideChar failed";
  std::string out(bytes.size() * 4, '\0');
  const int got = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), chars, out.data(), static_cast<int>(out.size()),
                                        nullptr, nullptr);
  if (got <= 0) return "WideCharToMultiByte failed";
  out.resize(static_cast<std::size_t>(got));
  return out;
}
#else
// The C library's own code page 437 converter, as an independent check of the table.
std::string iconv_cp437(const std::string& bytes) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "iconv has no IBM437";
  std::string in = bytes, out(bytes.size() * 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t status = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  if (status == static_cast<std::size_t>(-1)) return "iconv failed";
  out.resize(out.size() - out_left);
  return out;
}
#endif

TEST(ZipReaderNames, CodePage437DecodesEveryByteLikeTheCLibrary) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(zip::decode_cp437(one), iconv_cp437(one)) << "byte " << byte;
  }
}

struct NameCase {
  std::string stored;
  std::uint16_t flags;
  std::string listed;
  bool directory;
  std::string central_extra = {};  // the directory record's extra field
};

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string le_bytes(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// An Info-ZIP Unicode Path extra field: version, the CRC-32 of the stored
// name it stands for, the UTF-8 name.
std::string unicode_path(std::uint8_t version, std::uint32_t crc, const std::string& name) {
  return le_bytes(0x7075, 2) + le_bytes(5 + name.size(), 2) + static_cast<char>(version) + le_bytes(crc, 4) + name;
}
std::string unicode_path(const std::string& stored, const std::string& name) {
  return unicode_path(1, crc_of(stored), name);
}

// The UTF-8 bytes of "café.txt" stored without the flag, as Info-ZIP's zip
// stores them, read as code page 437: "caf├⌐.txt".
const std::string kUtf8Stored = "caf\xC3\xA9.txt";
const std::string kAsCp437 = "caf\xE2\x94\x9C\xE2\x8C\x90.txt";
// An extra block of another kind (an extended timestamp) in front.
const std::string kTimestamp = le_bytes(0x5455, 2) + le_bytes(5, 2) + "\x03" + le_bytes(0x6B261438, 4);

const std::vector<NameCase> kNameCases = {
    {"caf\x81.txt", 0, "caf\xC3\xBC.txt", false},              // CP437 0x81 is ü
    {"caf\xC3\xBC", UTF8_FLAG, "caf\xC3\xBC", false},          // flagged UTF-8 taken as it is
    {"\xC3\xBC", 0, "\xE2\x94\x9C\xE2\x95\x9D", false},        // unflagged: ├╝, never guessed as UTF-8
    {"a\x01z\x1F", 0, "a\x01z\x1F", false},                    // control bytes stay U+0001, U+001F
    {"\xE0\xFF", 0, "\xCE\xB1\xC2\xA0", false},                // α and no-break space
    {std::string("keep\0cut.txt", 12), 0, "keep", false},      // cut at NUL
    {"dir\\sub\\a.txt", 0, "dir/sub/a.txt", false},
    {"folder\\", 0, "folder/", true},                          // trailing backslash: directory
    {"plain/", 0, "plain/", true},
    {"plain/more", 0, "plain/more", false},                    // a later name that begins with it
    // The Unicode Path field names an entry without the UTF-8 flag...
    {kUtf8Stored, 0, "caf\xC3\xA9.txt", false, unicode_path(kUtf8Stored, "caf\xC3\xA9.txt")},
    {"old name", 0, "new \xC3\xA9", false, kTimestamp + unicode_path("old name", "new \xC3\xA9")},
    {"nul.txt", 0, "d/\xC3\xA9", false, unicode_path("nul.txt", std::string("d\\\xC3\xA9\0.txt", 9))},
    {"sub\\", 0, "sub\xC3\xA9/", true, unicode_path("sub\\", "sub\xC3\xA9\\")},
    // ...and only such a one, in version 1, made for this stored name, valid.
    {"flagged \xC3\xA9", UTF8_FLAG, "flagged \xC3\xA9", false, unicode_path("flagged \xC3\xA9", "other")},
    {kUtf8Stored + "1", 0, kAsCp437 + "1", false, unicode_path(1, crc_of(kUtf8Stored + "1") ^ 1, "wrong crc")},
    {kUtf8Stored + "2", 0, kAsCp437 + "2", false, unicode_path(2, crc_of(kUtf8Stored + "2"), "version 2")},
    {kUtf8Stored + "3", 0, kAsCp437 + "3", false, unicode_path(kUtf8Stored + "3", "caf\xC3")},  // not UTF-8
    {kUtf8Stored + "4", 0, kAsCp437 + "4", false,  // a field of 3 bytes, too short for its CRC
     le_bytes(0x7075, 2) + le_bytes(3, 2) + "\x01" + le_bytes(crc_of(kUtf8Stored + "4"), 2)},
    {kUtf8Stored + "5", 0, kAsCp437 + "5", false,  // a field longer than the extra field holds
     unicode_path(kUtf8Stored + "5", "cut").substr(0, 10)},
};

std::vector<ZipFixtureEntry> name_fixtures() {
  std::vector<ZipFixtureEntry> fixtures;
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    fixtures.push_back(entry(kNameCases[i].stored, "content " + std::to_string(i), 0, kNameCases[i].flags));
    fixtures.back().central_extra = kNameCases[i].central_extra;
  }
  return fixtures;
}

TEST(ZipReaderNames, DecodesEveryStoredNameAndReadsItBack) {
  const std::string archive = build_zip(name_fixtures());
  zip::Reader reader = zip::Reader::open_bytes(archive);
  ASSERT_EQ(reader.names().size(), kNameCases.size());
  TempDir dir;
  write_file(dir.path() / "names.zip", archive);
  const std::vector<ArchiveMember> members =
      get_archive_members(open_archive(dir.path() / "names.zip", ArchiveType::zip), ArchiveType::zip);
  ASSERT_EQ(members.size(), kNameCases.size());
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    const std::string& name = reader.names()[i];
    EXPECT_EQ(name, kNameCases[i].listed) << "stored " << testing::PrintToString(kNameCases[i].stored);
    EXPECT_EQ(members[i].filename, name);
    EXPECT_EQ(members[i].is_directory, kNameCases[i].directory) << name;
    EXPECT_EQ(reader.read(name), "content " + std::to_string(i)) << name;
  }
}

// A reader's first lookup finds the name in the stored records, without the
// listing; it must match exactly what the listing shows.
TEST(ZipReaderNames, FirstReadFindsDecodedNamesBeforeAnyListing) {
  const std::string archive = build_zip(name_fixtures());
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    zip::Reader reader = zip::Reader::open_bytes(archive);
    EXPECT_EQ(reader.read(kNameCases[i].listed), "content " + std::to_string(i)) << kNameCases[i].listed;
  }
  zip::Reader reader = zip::Reader::open_bytes(archive);
  const std::string stored_form = "dir\\sub\\a.txt";
  EXPECT_NE(failure_of([&] { reader.read(stored_form); }).find(stored_form), std::string::npos);
}

// Info-ZIP's unzip honours the Unicode Path field too: where the field
// names an entry, both list the same name. (Debian's zip writes the UTF-8
// bytes of a name without the flag and without this field, so the builder
// writes the field here.)
TEST(ZipReaderNames, UnicodePathNamesAreTheOnesUnzipShows) {
  std::vector<ZipFixtureEntry> fixtures;
  const std::vector<std::string> names = {"caf\xC3\xA9.txt", "Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.dds",
                                          "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB \xF0\x9F\x98\x80.scr"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Stored as its UTF-8 bytes, and stored under another name in code page 437.
    ZipFixtureEntry as_stored = entry(names[i], "as stored " + std::to_string(i));
    as_stored.central_extra = unicode_path(as_stored.name, names[i]);
    ZipFixtureEntry renamed = entry("old\x82" + std::to_string(i), "renamed " + std::to_string(i));
    renamed.central_extra = unicode_path(renamed.name, "new/" + names[i]);
    fixtures.push_back(as_stored);
    fixtures.push_back(renamed);
  }
  TempDir dir;
  write_file(dir.path() / "unicode.zip", build_zip(fixtures));
  const HostCommandResult listing =
      run_host_command("LC_ALL=C.UTF-8 unzip -Z1 " + shell_quoted(host_path(dir.path() / "unicode.zip")));
  ASSERT_EQ(listing.status, 0);
  const zip::Reader reader = zip::Reader::open_file(dir.path() / "unicode.zip");
  EXPECT_EQ(reader.names(), texts::as_lines(listing.output));
  for (std::size_t i = 0; i < fixtures.size(); ++i) EXPECT_EQ(reader.read(reader.names()[i]), fixtures[i].data);
}

TEST(ZipReaderNames, DirectoryAttributeDoesNotMakeADirectory) {
  ZipFixtureEntry member = entry("looks_like_a_folder", "data");
  member.external_attributes = 0x10;
  TempDir dir;
  write_file(dir.path() / "attribute.zip", build_zip({member}));
  Archive archive = open_archive(dir.path() / "attribute.zip", ArchiveType::zip);
  const std::vector<ArchiveMember> members = get_archive_members(archive, ArchiveType::zip);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].filename, "looks_like_a_folder");
  EXPECT_FALSE(members[0].is_directory);
  std::string content;
  copy_file_from_archive(archive, ArchiveType::zip, "looks_like_a_folder",
                         [&content](std::string_view piece) { content.append(piece); });
  EXPECT_EQ(content, "data");
}

TEST(ZipReaderNames, FlaggedNameThatIsNotUtf8FailsTheOpen) {
  const std::string archive = build_zip({entry("fine.txt", "a"), entry("caf\x81.txt", "b", 0, UTF8_FLAG)});
  const std::string message = failure_of([&] { zip::Reader::open_bytes(archive); });
  EXPECT_NE(message.find("the archive in memory"), std::string::npos) << message;
  EXPECT_NE(message.find("not valid UTF-8"), std::string::npos) << message;
}

// Names by position are the listing's, decoded the same way, whichever is
// asked first.
TEST(ZipReaderNames, NamesByPositionAreTheListing) {
  const std::string archive = build_zip({entry("a\\b.txt", "1"), entry("caf\x82.txt", "2"),
                                         entry("d\xC3\xA9j\xC3\xA0/", "", 0, UTF8_FLAG), entry("a/b.txt", "3")});
  for (const bool by_position_first : {true, false}) {
    zip::Reader reader = zip::Reader::open_bytes(archive);
    std::vector<std::string> by_position;
    if (!by_position_first) reader.names();
    for (std::size_t i = 0; i < reader.name_count(); ++i) by_position.emplace_back(reader.name_at(i));
    EXPECT_EQ(by_position, (std::vector<std::string>{"a/b.txt", "caf\xC3\xA9.txt", "d\xC3\xA9j\xC3\xA0/", "a/b.txt"}));
    EXPECT_EQ(reader.names(), by_position);
    EXPECT_THROW(reader.name_at(4), std::out_of_range);
  }
}

TEST(ZipReaderNames, DuplicateNamesAreListedTwiceAndReadFromTheLast) {
  const std::string archive =
      build_zip({entry("a/b.txt", "first"), entry("other", "x"), entry("a\\b.txt", "last", 8)});
  zip::Reader reader = zip::Reader::open_bytes(archive);
  EXPECT_EQ(reader.read("a/b.txt"), "last");  // before the listing exists
  EXPECT_EQ(reader.names(), (std::vector<std::string>{"a/b.txt", "other", "a/b.txt"}));
  for (const std::string& name : reader.names()) {
    if (name == "a/b.txt") {
      EXPECT_EQ(reader.read(name), "last");
    }
  }
}

TEST(ZipReaderNames, EveryNameOfAManyTimesRepeatedListingReadsItsLastEntry) {
  constexpr int kDistinct = 1000;
  std::vector<ZipFixtureEntry> fixtures;
  for (int i = 0; i < 3 * kDistinct; ++i) fixtures.push_back(entry("f/" + std::to_string(i % kDistinct), std::to_string(i)));
  zip::Reader reader = zip::Reader::open_bytes(build_zip(fixtures));
  for (int n = 0; n < kDistinct; ++n) {  // the first read walks the records, the rest use the index
    EXPECT_EQ(reader.read("f/" + std::to_string(n)), std::to_string(2 * kDistinct + n));
  }
  EXPECT_EQ(reader.names().size(), fixtures.size());
}

TEST(ZipReaderNames, NamesAreComparedExactly) {
  zip::Reader reader = zip::Reader::open_bytes(build_zip({entry("scripts/player/player_variables.scr", "x")}));
  for (const std::string name : {"Scripts/player/player_variables.scr", "player_variables.scr",
                                 "scripts\\player\\player_variables.scr", "nope.txt"}) {
    const std::string message = failure_of([&] { reader.read(name); });
    EXPECT_NE(message.find(name), std::string::npos) << message;
  }
}

// --- Content ---------------------------------------------------------------

struct MethodCase {
  const char* label;
  std::uint16_t method;
  std::uint16_t flags;
};

const std::vector<MethodCase> kMethodCases = {
    {"stored", 0, 0},
    {"deflate", 8, 0},
    {"bzip2", 12, 0},
    {"lzma without end marker", 14, 0},
    {"lzma with end marker", 14, LZMA_END_MARKER_FLAG},
};

TEST(ZipReaderContent, ReadsEverySupportedMethodWholeAndInPieces) {
  for (const MethodCase& c : kMethodCases) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{11}, std::size_t{300'000}}) {
      const std::string data = sample_text(size);
      zip::Reader reader = zip::Reader::open_bytes(build_zip({entry("m", data, c.method, c.flags)}));
      EXPECT_EQ(reader.read("m"), data) << c.label << ", " << size << " bytes";
      std::string joined;
      std::size_t largest = 0;
      reader.copy_to("m", [&](std::string_view piece) {
        joined.append(piece);
        largest = std::max(largest, piece.size());
      });
      EXPECT_EQ(joined, data) << c.label << ", " << size << " bytes";
      EXPECT_LE(largest, 64u * 1024) << c.label;
    }
  }
}

TEST(ZipReaderContent, CrcMismatchFailsReadAndCopy) {
  for (const MethodCase& c : kMethodCases) {
    ZipFixtureEntry member = entry("bad.bin", sample_text(100'000), c.method, c.flags);
    member.crc = 0x12345678;
    zip::Reader reader = zip::Reader::open_bytes(build_zip({member}));
    for (const std::string& message :
         {failure_of([&] { reader.read("bad.bin"); }),
          failure_of([&] { reader.copy_to("bad.bin", [](std::string_view) {}); })}) {
      EXPECT_NE(message.find("bad.bin"), std::string::npos) << c.label << ": " << message;
      EXPECT_NE(message.find("CRC"), std::string::npos) << c.label << ": " << message;
    }
  }
}

TEST(ZipReaderContent, UnreadableMembersFailWithTheirName) {
  const std::string text = sample_text(5000);
  ZipFixtureEntry lzma = entry("cut.lzma", text, 14);
  const std::string lzma_data = zip_compressed_bytes(lzma);
  lzma.stored = lzma_data.substr(0, lzma_data.size() / 2);
  ZipFixtureEntry lzma_header = entry("header.lzma", text, 14);
  lzma_header.stored = lzma_data.substr(0, 6);
  ZipFixtureEntry bad_deflate = entry("garbage.deflate", text, 8);
  bad_deflate.stored = std::string(200, '\xFF');
  ZipFixtureEntry ppmd = entry("ppmd.bin", text, 98);
  ppmd.stored = "not really PPMd";
  ZipFixtureEntry lzma_encrypted = entry("locked.lzma", text, 14, ENCRYPTED_FLAG);
  const std::vector<ZipFixtureEntry> fixtures = {
      entry("locked.txt", text, 0, ENCRYPTED_FLAG), lzma_encrypted, lzma, lzma_header, bad_deflate, ppmd};
  zip::Reader reader = zip::Reader::open_bytes(build_zip(fixtures));
  for (const ZipFixtureEntry& member : fixtures) {
    const std::string message = failure_of([&] { reader.read(member.name); });
    EXPECT_NE(message.find(member.name), std::string::npos) << message;
  }
}

TEST(ZipReaderContent, CtrlCStopsALongCopy) {
  const std::string archive = build_zip({entry("big", sample_text(1'000'000), 8)});
  // The interrupt flag stays set for the process, so this runs in a child.
  EXPECT_EXIT(
      {
        platform::init_console();
        zip::Reader reader = zip::Reader::open_bytes(archive);
        std::size_t pieces = 0;
        try {
          reader.copy_to("big", [&](std::string_view) {
            if (++pieces == 2) press_ctrl_c();
          });
        } catch (const Interrupted&) {
          std::_Exit(pieces == 2 ? 3 : 4);
        }
        std::_Exit(5);
      },
      testing::ExitedWithCode(3), "");
}

// --- Containers ------------------------------------------------------------

std::vector<ZipFixtureEntry> mixed_entries() {
  return {entry("scripts\\player\\player_variables.scr", sample_text(70'000), 8), entry("dir\\", ""),
          entry("caf\x81", "cp437", 12), entry("same", "one"), entry("same", "two", 14)};
}

TEST(ZipReaderContainers, FileAndMemoryListAndReadAlike) {
  const std::vector<ZipLayout> layouts = {{}, {true, ""}, {false, std::string(3000, 'c')}, {true, "PK\x05\x06"}};
  for (const ZipLayout& layout : layouts) {
    const std::string archive = build_zip(mixed_entries(), layout);
    TempDir dir;
    write_file(dir.path() / "data0.pak", archive);
    zip::Reader from_file = zip::Reader::open_file(dir.path() / "data0.pak");
    zip::Reader from_memory = zip::Reader::open_bytes(archive);
    const std::vector<std::string> expected = {"scripts/player/player_variables.scr", "dir/", "caf\xC3\xBC", "same",
                                               "same"};
    EXPECT_EQ(from_file.names(), expected) << "zip64 " << layout.zip64_end << ", comment " << layout.comment.size();
    EXPECT_EQ(from_memory.names(), expected);
    for (const std::string& name : expected) EXPECT_EQ(from_file.read(name), from_memory.read(name)) << name;
    EXPECT_EQ(from_file.read("same"), "two");
  }
}

TEST(ZipReaderContainers, ArchiveMadeByZipToolInZip64Form) {
  TempDir dir;
  write_file(dir.path() / "in" / "dir" / "a.txt", "alpha");
  write_file(dir.path() / "in" / "b.txt", "beta");
  const std::string command =
      "cd " + shell_quoted(host_path(dir.path() / "in")) + " && zip -q -fz -r ../out.zip dir b.txt";
  ASSERT_EQ(run_host_command(command).status, 0) << command;
  zip::Reader reader = zip::Reader::open_file(dir.path() / "out.zip");
  EXPECT_EQ(reader.names(), (std::vector<std::string>{"dir/", "dir/a.txt", "b.txt"}));
  EXPECT_EQ(reader.read("dir/a.txt"), "alpha");
  EXPECT_EQ(reader.read("b.txt"), "beta");
}

// Containers over 4 GiB keep their offsets in ZIP64 fields only. The file is
// sparse, so it costs no disk space.
TEST(ZipReaderContainers, ReadsAMemberBeyondFourGiB) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "data0.pak";
  write_zip_with_far_member(path, 4'700'000'000ULL, "scripts/player/player_variables.scr", "Param(\"far\", 1);\n");
  zip::Reader reader = zip::Reader::open_file(path);
  EXPECT_EQ(reader.read("scripts/player/player_variables.scr"), "Param(\"far\", 1);\n");
  EXPECT_EQ(reader.names(), std::vector<std::string>{"scripts/player/player_variables.scr"});
}

TEST(ZipReaderContainers, OpenFailsNamingTheArchiveAndTheCause) {
  TempDir dir;
  write_file(dir.path() / "not_a.zip", "This is plain text, not a ZIP archive at all.");
  std::filesystem::create_directory(dir.path() / "folder.pak");
  struct FailCase {
    std::filesystem::path path;
    std::string cause;
  };
  for (const FailCase& c : {FailCase{dir.path() / "not_a.zip", "not a ZIP archive"},
                            FailCase{dir.path() / "missing.pak", "No such file"},
                            FailCase{dir.path() / "folder.pak", "is a folder"}}) {
    const std::string message = failure_of([&] { zip::Reader::open_file(c.path); });
    EXPECT_NE(message.find(path_text(c.path)), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
  EXPECT_NE(failure_of([] { zip::Reader::open_bytes("PK\x03\x04 truncated"); }).find("not a ZIP archive"),
            std::string::npos);
}

TEST(ZipReaderContainers, DamagedDirectoryFailsTheOpen) {
  const std::string good = build_zip({entry("a.txt", "alpha"), entry("b.txt", "beta")});
  const std::size_t end_record = good.size() - 22;
  const std::size_t first_record = good.find("PK\x01\x02");
  struct Damage {
    const char* what;
    std::size_t position;
    char value;
  };
  for (const Damage& d : {Damage{"one entry more than stored", end_record + 10, 3},
                          Damage{"directory past the end", end_record + 19, 0x7F},
                          Damage{"directory record signature", first_record, 'X'}}) {
    std::string damaged = good;
    damaged[d.position] = d.value;
    const std::string message = failure_of([&] { zip::Reader::open_bytes(damaged); });
    EXPECT_NE(message.find("the archive in memory"), std::string::npos) << d.what << ": " << message;
  }
  EXPECT_NE(failure_of([&] { zip::Reader::open_bytes(good.substr(0, good.size() - 3)); }).find("not a ZIP archive"),
            std::string::npos);
}

TEST(ZipReaderContainers, EmptyArchiveListsNothing) {
  zip::Reader reader = zip::Reader::open_bytes(build_zip(std::vector<ZipFixtureEntry>{}));
  EXPECT_TRUE(reader.names().empty());
  EXPECT_NE(failure_of([&] { reader.read("x"); }).find("'x'"), std::string::npos);
}

// --- End records -----------------------------------------------------------

// Opens `archive` from a file and from memory and checks that both list
// `expected`, the names of `entries` (all different), and read each entry's
// data under its name.
void expect_lists_and_reads(const std::string& archive, const std::vector<ZipFixtureEntry>& entries,
                            const std::vector<std::string>& expected, const std::string& label) {
  TempDir dir;
  write_file(dir.path() / "mod.zip", archive);
  for (const bool from_file : {true, false}) {
    SCOPED_TRACE(label + (from_file ? ", from a file" : ", from memory"));
    try {
      const zip::Reader reader =
          from_file ? zip::Reader::open_file(dir.path() / "mod.zip") : zip::Reader::open_bytes(archive);
      EXPECT_EQ(reader.names(), expected);
      for (std::size_t i = 0; i < expected.size() && i < entries.size(); ++i) {
        EXPECT_EQ(reader.read(expected[i]), entries[i].data) << expected[i];
      }
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

std::vector<std::string> stored_names_of(const std::vector<ZipFixtureEntry>& entries) {
  std::vector<std::string> names;
  for (const ZipFixtureEntry& member : entries) names.push_back(member.name);
  return names;
}

// A comment may hold a whole archive, with an end record of its own that
// comes after the real one; its offsets count from the start of the archive
// in the comment, so its directory is not where it says.
TEST(ZipReaderEndRecords, AnArchiveInTheCommentIsNotTakenForTheArchive) {
  const std::vector<ZipFixtureEntry> outer = {entry("scripts/player/player_variables.scr", "outer script", 8),
                                           entry("textures/a.dds", "outer texture")};
  const std::vector<ZipFixtureEntry> inner = {entry("scripts/player/player_variables.scr", "inner script"),
                                           entry("inner.txt", "inner", 8)};
  struct CommentCase {
    const char* label;
    std::vector<ZipFixtureEntry> outer;
    bool outer_zip64;
    std::string comment;
  };
  const std::string inner_zip = build_zip(inner);
  const std::string inner_zip64 = build_zip(inner, {true, ""});
  const std::string inner_empty = build_zip(std::vector<ZipFixtureEntry>{});
  const std::string inner_nested = build_zip(inner, {false, build_zip({entry("deepest.txt", "d")})});
  const std::vector<CommentCase> cases = {
      {"classic in classic", outer, false, inner_zip},
      {"ZIP64 in classic", outer, false, inner_zip64},
      {"classic in ZIP64", outer, true, inner_zip},
      {"ZIP64 in ZIP64", outer, true, inner_zip64},
      {"empty archive in classic", outer, false, inner_empty},
      {"archive with a comment of its own", outer, false, inner_nested},
      {"archive after other text", outer, false, "Made by a tool. " + inner_zip},
      {"classic in an empty archive", {}, false, inner_zip},
      {"ZIP64 in an empty ZIP64 archive", {}, true, inner_zip64},
  };
  for (const CommentCase& c : cases) {
    const ZipLayout layout{c.outer_zip64, c.comment};
    expect_lists_and_reads(build_zip(c.outer, layout), c.outer, stored_names_of(c.outer), c.label);
  }
}

// The 20 bytes before the end record are the ZIP64 locator's place; in a
// classic archive they are the end of the last directory record, here its
// name, which may hold the locator's signature and anything after it.
TEST(ZipReaderEndRecords, SignatureBytesInNamesAreNeverTakenForZip64Records) {
  // Name bytes that end the directory looking like a locator, pointing far
  // outside the file, at the first local header (offset 0), and at a fake
  // ZIP64 end record held in the first member's name (its local copy lies
  // at offset 30).
  const std::string points_outside = "PK\x06\x07" + std::string("0123456789abc") + ".7z";
  const std::string points_to_start = "PK\x06\x07" + std::string(12, '\0') + "\x01" + std::string(3, '\0');
  const std::string points_to_fake = "PK\x06\x07" + std::string(4, '\0') + "\x1e" + std::string(7, '\0') + "\x01" +
                                     std::string(3, '\0');
  std::string fake_zip64_end = "PK\x06\x06" + std::string(52, '\x01');  // counts, sizes and offsets all wild
  const std::vector<std::vector<ZipFixtureEntry>> cases = {
      {entry("a.txt", "alpha"), entry(points_outside, "skipped")},
      {entry("a.txt", "alpha", 8), entry(points_to_start, "locator-like")},
      {entry(fake_zip64_end, "fake record", 8), entry("b.txt", "beta"), entry(points_to_fake, "locator-like")},
      {entry("PK\x06\x06PK\x06\x07PK\x05\x06", "all three"), entry("c.txt", "gamma", 12)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> expected;
    // Every byte is ASCII, so each name lists as its bytes up to the first NUL.
    for (const ZipFixtureEntry& member : cases[i]) expected.push_back(member.name.substr(0, member.name.find('\0')));
    expect_lists_and_reads(build_zip(cases[i]), cases[i], expected, "case " + std::to_string(i));
    expect_lists_and_reads(build_zip(cases[i], {true, ""}), cases[i], expected, "ZIP64 case " + std::to_string(i));
  }
}

// Data in front of the archive shifts every offset, so no end record names
// a directory that is there; the last one is then taken as it is.
TEST(ZipReaderEndRecords, WithoutAFittingEndRecordTheLastOneIsTaken) {
  const std::string archive = build_zip({entry("a.txt", "alpha")});
  const std::string shifted = std::string(100, 'x') + archive;
  EXPECT_NE(failure_of([&] { zip::Reader::open_bytes(shifted); }).find("central directory entry 1 is damaged"),
            std::string::npos);
  const std::string in_comment = build_zip({entry("a.txt", "alpha")}, {false, std::string(100, 'x') + archive});
  expect_lists_and_reads(in_comment, {entry("a.txt", "alpha")}, {"a.txt"}, "comment that holds a shifted archive");
}

// Writers without ZIP64 keep the entry count modulo 65,536.
TEST(ZipReaderEndRecords, ACountBelowTheEntriesPresentDropsNone) {
  const std::vector<ZipFixtureEntry> three = {entry("a.txt", "alpha"), entry("b.txt", "beta", 8),
                                           entry("c.txt", "gamma", 14)};
  struct CountCase {
    const char* label;
    ZipLayout layout;
  };
  for (const CountCase& c : {CountCase{"count 1", {false, "", 1}}, CountCase{"count 0", {false, "", 0}},
                             CountCase{"count 2, comment", {false, "note", 2}},
                             CountCase{"ZIP64 count 1", {true, "", 1}}}) {
    expect_lists_and_reads(build_zip(three, c.layout), three, {"a.txt", "b.txt", "c.txt"}, c.label);
  }
  std::vector<ZipFixtureEntry> many;
  for (int i = 0; i < 65'537; ++i) many.push_back(entry("m/" + std::to_string(i), std::to_string(i % 10)));
  const zip::Reader reader = zip::Reader::open_bytes(build_zip(many));  // the end record counts 1
  ASSERT_EQ(reader.names().size(), many.size());
  EXPECT_EQ(reader.names().back(), "m/65536");
  EXPECT_EQ(reader.read("m/65536"), "6");
  EXPECT_EQ(reader.read("m/0"), "0");
}

TEST(ZipReaderEndRecords, ACountAboveTheEntriesPresentIsDamage) {
  const std::string long_name(60, 'n');
  const std::vector<ZipFixtureEntry> three = {entry(long_name + "1", "a"), entry(long_name + "2", "b"),
                                           entry(long_name + "3", "c")};
  for (const std::uint64_t count : {4, 5}) {
    const std::string message = failure_of([&] { zip::Reader::open_bytes(build_zip(three, {false, "", count})); });
    EXPECT_NE(message.find("the archive in memory"), std::string::npos) << message;
    EXPECT_NE(message.find("counts " + std::to_string(count) + " entries"), std::string::npos) << message;
  }
}

// --- Declared sizes --------------------------------------------------------

struct SizeCase {
  MethodCase method;
  std::optional<std::uint32_t> declared_size;
  std::optional<std::uint32_t> declared_compressed_shortfall;  // bytes fewer than stored
  std::string cause;
};

TEST(ZipReaderSizes, DeclaredSizesBoundTheDecoding) {
  const std::string data = sample_text(200'000);
  const std::uint32_t longer = static_cast<std::uint32_t>(data.size()) + 1000;
  const std::string too_long = "the data holds more than its declared 10 bytes";
  const std::string too_short = "the data ends after 200000 of its declared 201000 bytes";
  const std::vector<SizeCase> cases = {
      {kMethodCases[0], 10, std::nullopt, too_long},
      {kMethodCases[1], 10, std::nullopt, too_long},
      {kMethodCases[2], 10, std::nullopt, too_long},
      {kMethodCases[3], 10, std::nullopt, too_long},
      {kMethodCases[4], 10, std::nullopt, too_long},
      {kMethodCases[0], longer, std::nullopt, too_short},
      {kMethodCases[1], longer, std::nullopt, too_short},
      {kMethodCases[2], longer, std::nullopt, too_short},
      {kMethodCases[3], longer, std::nullopt, "LZMA data ends too early"},
      {kMethodCases[4], longer, std::nullopt, "LZMA data is damaged"},  // its end marker comes too early
      // Never a byte read past the compressed size: what follows would complete the data.
      {kMethodCases[0], std::nullopt, 5, "the data ends after 199995 of its declared 200000 bytes"},
      {kMethodCases[1], std::nullopt, 5, "the Deflate data ends too early"},
      {kMethodCases[2], std::nullopt, 5, "the bzip2 data ends too early"},
      {kMethodCases[3], std::nullopt, 5, "LZMA data ends too early"},
      {kMethodCases[4], std::nullopt, 5, "LZMA data ends too early"},
  };
  for (const SizeCase& c : cases) {
    ZipFixtureEntry member = entry("sized.bin", data, c.method.method, c.method.flags);
    member.declared_size = c.declared_size;
    if (c.declared_compressed_shortfall) {
      member.declared_compressed_size =
          static_cast<std::uint32_t>(zip_compressed_bytes(member).size() - *c.declared_compressed_shortfall);
    }
    const zip::Reader reader = zip::Reader::open_bytes(build_zip({member, entry("after.txt", "next member")}));
    std::uint64_t delivered = 0;
    const std::string message =
        failure_of([&] { reader.copy_to("sized.bin", [&](std::string_view piece) { delivered += piece.size(); }); });
    EXPECT_EQ(message, "cannot read 'sized.bin' from the archive in memory: " + c.cause) << c.method.label;
    EXPECT_LE(delivered, c.declared_size.value_or(data.size())) << c.method.label;
    EXPECT_EQ(reader.read("after.txt"), "next member");
  }
}

// The memory a member's decoding holds, as the reader reports it before any
// of the data is read: it follows the method, and for LZMA the declared size
// up to the trial dictionary, whatever the data holds.
TEST(ZipReaderSizes, TheDecodingMemoryFollowsTheMethodAndTheDeclaredSize) {
  struct MemoryCase {
    MethodCase method;
    std::uint64_t declared_size;
    std::uint64_t memory;
  };
  constexpr std::uint64_t large = 1ull << 30;
  const std::vector<MemoryCase> cases = {
      {kMethodCases[0], large, 0},
      {kMethodCases[1], large, 0},
      {kMethodCases[2], 11, zip::BZIP2_DECODING_MEMORY},
      {kMethodCases[2], large, zip::BZIP2_DECODING_MEMORY},
      {kMethodCases[3], 11, 11},
      {kMethodCases[4], zip::TRIAL_DICTIONARY_SIZE - 1, zip::TRIAL_DICTIONARY_SIZE - 1},
      {kMethodCases[3], large, zip::TRIAL_DICTIONARY_SIZE},
      {{"unsupported", 99, 0}, large, 0},
  };
  for (const MemoryCase& c : cases) {
    ZipFixtureEntry member = entry("m", sample_text(11), c.method.method, c.method.flags);
    if (c.method.method == 99) member.stored = member.data;
    member.declared_size = c.declared_size;
    const zip::Reader reader = zip::Reader::open_bytes(build_zip({member}));
    EXPECT_EQ(reader.member_info("m").decoding_memory, c.memory) << c.method.label << ", " << c.declared_size;
  }
}

// A decompression bomb: a few KiB that inflate to 16 MiB, declared as 10
// bytes, with the CRC-32 of all 16 MiB, stops within the first piece.
TEST(ZipReaderSizes, ABombStopsAtItsDeclaredSize) {
  for (const MethodCase& c : kMethodCases) {
    if (c.method == 0) continue;
    ZipFixtureEntry member = entry("bomb.bin", std::string(16 << 20, '\0'), c.method, c.flags);
    member.declared_size = 10;
    const zip::Reader reader = zip::Reader::open_bytes(build_zip({member}));
    std::uint64_t delivered = 0;
    const std::string message =
        failure_of([&] { reader.copy_to("bomb.bin", [&](std::string_view piece) { delivered += piece.size(); }); });
    EXPECT_NE(message.find("more than its declared 10 bytes"), std::string::npos) << c.label << ": " << message;
    EXPECT_LE(delivered, 10u) << c.label;
  }
}

TEST(ZipReaderSizes, Zip64SizeMarksWithoutTheirFieldFailTheRead) {
  ZipFixtureEntry member = entry("marked.bin", "data");
  member.declared_size = 0xFFFFFFFF;
  const zip::Reader reader = zip::Reader::open_bytes(build_zip({member}));
  EXPECT_EQ(failure_of([&] { reader.read("marked.bin"); }),
            "cannot read 'marked.bin' from the archive in memory: its ZIP64 extra field is missing or too short");
}

// The size the directory declares, for planning, is told from the
// directory alone: a damaged local header does not hide it, a ZIP64 field
// gives it, and a mark without its field or a missing member gives none.
TEST(ZipReaderSizes, TheDeclaredSizeComesFromTheDirectoryAlone) {
  ZipFixtureEntry claimed = entry("claimed.bin", "data");
  claimed.declared_size = 1234;
  ZipFixtureEntry wide = entry("wide.bin", "five!");
  wide.zip64_record = true;
  ZipFixtureEntry marked = entry("marked.bin", "data");
  marked.declared_size = 0xFFFFFFFF;
  std::string archive = build_zip({entry("damaged.txt", "alpha", 8), claimed, wide, marked});
  archive[0] = 'X';  // the first member's local header
  const zip::Reader reader = zip::Reader::open_bytes(archive);
  EXPECT_EQ(reader.declared_size("damaged.txt"), 5u);
  EXPECT_EQ(reader.declared_size("claimed.bin"), 1234u);
  EXPECT_EQ(reader.declared_size("wide.bin"), 5u);
  EXPECT_EQ(reader.declared_size("marked.bin"), std::nullopt);
  EXPECT_EQ(reader.declared_size("missing.bin"), std::nullopt);
}

// --- Local headers ---------------------------------------------------------

TEST(ZipReaderLocalHeaders, OnlyTheirLengthsCount) {
  std::vector<ZipFixtureEntry> fixtures;
  for (const MethodCase& c : kMethodCases) {
    ZipFixtureEntry member = entry(std::string("central/") + c.label, sample_text(3000), c.method, c.flags);
    member.local_name = "a/much/longer/local/name/that/differs/from/the/central/one.bin";
    member.local_extra = std::string(300, '\x7F');
    fixtures.push_back(member);
  }
  fixtures.push_back(entry("plain.txt", "plain"));
  expect_lists_and_reads(build_zip(fixtures), fixtures, stored_names_of(fixtures), "local names and extra fields");
}

TEST(ZipReaderLocalHeaders, ADamagedLocalHeaderFailsItsMemberOnly) {
  std::string archive = build_zip({entry("a.txt", "alpha", 8), entry("b.txt", "beta")});
  archive[0] = 'X';
  const zip::Reader reader = zip::Reader::open_bytes(archive);
  EXPECT_EQ(failure_of([&] { reader.read("a.txt"); }),
            "cannot read 'a.txt' from the archive in memory: its local header is damaged");
  EXPECT_EQ(reader.read("b.txt"), "beta");
}

// `first` and `second`, whose directory records point at each other's
// local headers.
std::string swapped_zip(ZipFixtureEntry first, ZipFixtureEntry second) {
  first.directory_offset_of = 1;
  second.directory_offset_of = 0;
  return build_zip({first, second});
}

// Records that point at each other's local headers share no data, so the
// archive opens; each member is read from the header its record points at
// and checked against its own record: a swapped pair of equal members reads
// right, and one of different members fails, two of one name as well,
// while a record of no bytes reads nothing wherever it points.
TEST(ZipReaderLocalHeaders, EachRecordIsReadAtTheHeaderItPointsAt) {
  const zip::Reader equal = zip::Reader::open_bytes(swapped_zip(entry("a.txt", "same", 8), entry("b.txt", "same", 8)));
  EXPECT_EQ(equal.read("a.txt"), "same");
  EXPECT_EQ(equal.read("b.txt"), "same");
  const zip::Reader different = zip::Reader::open_bytes(swapped_zip(entry("a.txt", "alpha"), entry("b.txt", "beta")));
  EXPECT_EQ(failure_of([&] { different.read("a.txt"); }), "cannot read 'a.txt' from the archive in memory: CRC error");
  EXPECT_EQ(failure_of([&] { different.read("b.txt"); }), "cannot read 'b.txt' from the archive in memory: CRC error");
  const zip::Reader one_name = zip::Reader::open_bytes(swapped_zip(entry("n.txt", "first"), entry("n.txt", "second")));
  EXPECT_EQ(failure_of([&] { one_name.read("n.txt"); }), "cannot read 'n.txt' from the archive in memory: CRC error");
  const zip::Reader empty = zip::Reader::open_bytes(swapped_zip(entry("n.txt", "first"), entry("n.txt", "")));
  EXPECT_EQ(empty.read("n.txt"), "");
}

TEST(ZipReaderLocalHeaders, AFileCutShortAfterTheOpenFailsTheRead) {
  TempDir dir;
  const std::string data = sample_text(100'000);
  write_file(dir.path() / "mod.zip", build_zip({entry("a.txt", data)}));
  const zip::Reader reader = zip::Reader::open_file(dir.path() / "mod.zip");
  std::filesystem::resize_file(dir.path() / "mod.zip", 50'000);
  const std::string message = failure_of([&] { reader.read("a.txt"); });
  EXPECT_TRUE(message.starts_with("cannot read 'a.txt' from '" + path_text(dir.path() / "mod.zip") + "': "))
      << message;
}

// --- Overlapping members -------------------------------------------------

// An entry whose directory record points at the local header of the entry
// at `offset`, holding no header or data of its own.
ZipFixtureEntry pointing_at(std::string name, std::uint64_t offset, const ZipFixtureEntry& like) {
  ZipFixtureEntry pointer = like;
  pointer.name = std::move(name);
  pointer.local_header_offset = offset;
  pointer.directory_only = true;
  return pointer;
}

ZipFixtureEntry in_zip64_form(ZipFixtureEntry member) {
  member.zip64_record = true;
  return member;
}

// The local header of `member` when its own name is left out: 30 bytes, so
// its data ends exactly 30 + its compressed size after its start.
ZipFixtureEntry without_local_name(ZipFixtureEntry member) {
  member.local_name = "";
  return member;
}

struct OverlapCase {
  const char* label;
  std::vector<ZipFixtureEntry> entries;
  std::string archive;  // built from `entries` when empty
  std::optional<std::pair<std::string, std::string>> overlapping;  // the entries named; none: the archive opens
};

std::vector<OverlapCase> overlap_cases() {
  const ZipFixtureEntry a = entry("a.txt", sample_text(5000), 8);
  const ZipFixtureEntry exact = without_local_name(entry("exact.bin", sample_text(700)));
  ZipFixtureEntry one_more = exact;
  one_more.declared_compressed_size = exact.data.size() + 1;  // reaches one byte into the next header
  ZipFixtureEntry huge = in_zip64_form(entry("huge.bin", "tiny"));
  huge.declared_compressed_size = 0xFFFFFFFFFFFFFFF0ULL;  // a span that would wrap around
  ZipFixtureEntry unplaced = pointing_at("unplaced.bin", 0xFFFFFFFF, a);  // the offset's ZIP64 field is missing
  return {
      {"two entries on one header", {a, pointing_at("b.txt", 0, a)}, {}, {{"a.txt", "b.txt"}}},
      {"one header shared by entries listed apart",
       {entry("x", "x"), entry("y", "y", 8), entry("z", "z"), pointing_at("w", 0, entry("x", "x"))}, {},
       {{"x", "w"}}},
      {"a local header quoted in the member before", {}, build_quoted_overlap_zip({"outer.bin", "inner.bin"}, "k"),
       {{"outer.bin", "inner.bin"}}},
      {"members side by side", {a, entry("b.txt", "beta", 12), entry("c.txt", "", 14)}, {}, std::nullopt},
      {"a span that ends where the next header starts", {exact, entry("next.txt", "next")}, {}, std::nullopt},
      {"a span one byte longer", {one_more, entry("next.txt", "next")}, {}, {{"exact.bin", "next.txt"}}},
      {"ZIP64 records side by side", {in_zip64_form(a), in_zip64_form(entry("b.txt", "beta", 8))}, {}, std::nullopt},
      {"ZIP64 records on one header", {in_zip64_form(a), in_zip64_form(pointing_at("b.txt", 0, a))}, {},
       {{"a.txt", "b.txt"}}},
      {"a ZIP64 size that reaches the end of the offsets", {huge, entry("after.txt", "after")}, {},
       {{"huge.bin", "after.txt"}}},
      {"an entry that cannot be read takes no part", {a, unplaced}, {}, std::nullopt},
  };
}

std::string archive_of(const OverlapCase& c) { return c.archive.empty() ? build_zip(c.entries) : c.archive; }

// Decided from the directory alone, on every kind of open; refused, the
// message names the two entries.
TEST(ZipReaderOverlaps, AnArchiveWhoseMembersOverlapFailsToOpen) {
  for (const OverlapCase& c : overlap_cases()) {
    SCOPED_TRACE(c.label);
    const std::string archive = archive_of(c);
    TempDir dir;
    write_file(dir.path() / "mod.zip", archive);
    const std::string outer_zip = build_zip({entry("inner.pak", archive)});
    const zip::Reader outer = zip::Reader::open_bytes(outer_zip);
    const ByteRange range = *outer.member_info("inner.pak").stored_data;
    struct Open {
      std::string label;
      std::function<zip::Reader()> open;
    };
    const std::vector<Open> opens = {
        {"the archive in memory", [&] { return zip::Reader::open_bytes(archive); }},
        {"'" + path_text(dir.path() / "mod.zip") + "'", [&] { return zip::Reader::open_file(dir.path() / "mod.zip"); }},
        {"'mod.zip' here", [&] { return zip::Reader::open_file(dir.path() / "mod.zip", "'mod.zip' here"); }},
        {"'inner.pak'", [&] { return outer.open_range(range, "'inner.pak'"); }},
    };
    for (const Open& open : opens) {
      if (c.overlapping) {
        EXPECT_EQ(failure_of([&] { open.open(); }), "cannot open " + open.label + ": the members '" +
                                                        c.overlapping->first + "' and '" + c.overlapping->second +
                                                        "' overlap");
      } else {
        try {
          EXPECT_EQ(open.open().names().size(), c.entries.size()) << open.label;
        } catch (const std::runtime_error& e) {
          ADD_FAILURE() << open.label << ": " << e.what();
        }
      }
    }
  }
}

// The game's own container is opened with overlaps allowed: every entry
// then reads as its directory says, shared data and quoted headers alike.
TEST(ZipReaderOverlaps, TheGamesContainerMayShareData) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "data0.pak";
  const ZipFixtureEntry script = entry("scripts/player/player_variables.scr", sample_text(3000), 8);
  write_file(path, build_zip({script, pointing_at("old/player_variables.scr", 0, script)}));
  const zip::Reader shared = zip::Reader::open_file(path, zip::MemberOverlap::allowed);
  EXPECT_EQ(shared.read(script.name), script.data);
  EXPECT_EQ(shared.read("old/player_variables.scr"), script.data);

  // The quoted form is a working bomb: each member reads whole, CRC-checked,
  // as the headers quoted after its own and the kernel.
  const std::string kernel = sample_text(100'000);
  const std::string quoted = build_quoted_overlap_zip({"m0", "m1", "m2"}, kernel);
  const std::filesystem::path bomb_path = dir.path() / "bomb.pak";
  write_file(bomb_path, quoted);
  const zip::Reader bomb = zip::Reader::open_file(bomb_path, zip::MemberOverlap::allowed);
  // Each local header is 32 bytes (a two-letter name) and each quoting block
  // adds 5 before the header it quotes.
  const std::string m1_header = quoted.substr(32 + 5, 32), m2_header = quoted.substr(2 * (32 + 5), 32);
  ASSERT_EQ(m1_header.substr(30), "m1");
  ASSERT_EQ(m2_header.substr(30), "m2");
  EXPECT_EQ(bomb.read("m2"), kernel);
  EXPECT_EQ(bomb.read("m1"), m2_header + kernel);
  EXPECT_EQ(bomb.read("m0"), m1_header + m2_header + kernel);
  EXPECT_NE(failure_of([&] { zip::Reader::open_file(bomb_path); }).find("overlap"), std::string::npos);
}

// The base script is read by read_one, which keeps no listing: whatever
// the archive, it gives the member, or fails with the message, that a
// reader of the whole listing gives.
TEST(ZipReaderContainers, ReadingOneMemberGivesWhatTheWholeListingGives) {
  const std::string name = "scripts/player/player_variables.scr";
  const ZipFixtureEntry script = entry(name, sample_text(3000), 8);
  ZipFixtureEntry bad_crc = entry(name, "damaged", 8);
  bad_crc.crc = 0x12345678;
  const std::string good =
      build_zip({entry("a/" + name, "other folder"), entry("scripts\\player\\player_variables.scr", "first"), script,
                 entry(name + "x", "longer"), entry("Scripts/player/player_variables.scr", "case")});
  std::string damaged = good;
  damaged[good.find("PK\x01\x02", good.find("PK\x01\x02") + 1)] = 'X';
  std::string counted_high = good;
  counted_high[good.size() - 22 + 10] = 9;
  const std::vector<std::pair<const char*, std::string>> archives = {
      {"the last of three entries of the name", good},
      {"shared data", build_zip({script, pointing_at("old/player_variables.scr", 0, script)})},
      {"a backslashed name", build_zip({entry("scripts\\player\\player_variables.scr", "backslashed")})},
      {"a name cut at a NUL", build_zip({entry(name + std::string(1, '\0') + ".bak", "cut")})},
      {"no such member", build_zip({entry("Scripts/player/player_variables.scr", "case")})},
      {"a damaged record after it", damaged},
      {"an end record counting more", counted_high},
      {"another name flagged UTF-8 that is not", build_zip({script, entry("caf\x81.txt", "b", 0, UTF8_FLAG)})},
      {"a CRC mismatch", build_zip({bad_crc})},
      {"no ZIP archive", "plain text"},
  };
  TempDir dir;
  const std::filesystem::path path = dir.path() / "data0.pak";
  // The member's bytes, or the failure's message.
  const auto outcome = [](const std::function<std::string()>& read) {
    try {
      return "read: " + read();
    } catch (const std::runtime_error& e) {
      return std::string("failed: ") + e.what();
    }
  };
  const auto by_whole_listing = [&] { return zip::Reader::open_file(path, zip::MemberOverlap::allowed).read(name); };
  const auto by_one = [&] { return zip::Reader::read_one(path, name); };
  for (const auto& [what, archive] : archives) {
    write_file(path, archive);
    EXPECT_EQ(outcome(by_one), outcome(by_whole_listing)) << what;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(outcome(by_one), outcome(by_whole_listing));
}

// A mod of many entries, one of which, listed last, shares the first one's
// header.
TEST(ZipReaderOverlaps, OneOverlapAmongAHundredThousandEntriesIsFound) {
  std::vector<ZipFixtureEntry> many;
  for (int i = 0; i < 100'000; ++i) many.push_back(entry("m/" + std::to_string(i), std::to_string(i % 10)));
  EXPECT_EQ(zip::Reader::open_bytes(build_zip(many)).names().size(), many.size());
  many.push_back(pointing_at("last", 0, many.front()));
  EXPECT_EQ(failure_of([&] { zip::Reader::open_bytes(build_zip(many)); }),
            "cannot open the archive in memory: the members 'm/0' and 'last' overlap");
}

// --- LZMA dictionaries -----------------------------------------------------

// Bytes that no LZMA encoder can shorten.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The encoder's dictionary is 8 MiB; the properties claim more.
TEST(ZipReaderLzma, AClaimedDictionaryBeyondTheMemberIsNoObstacle) {
  for (const std::uint32_t claim : {0xFFFFFFFFu, 1u << 31, (16u << 20) + 1}) {
    for (const std::uint16_t flags : {std::uint16_t{0}, LZMA_END_MARKER_FLAG}) {
      for (const std::size_t size : {std::size_t{0}, std::size_t{11}, std::size_t{300'000}}) {
        ZipFixtureEntry member = entry("m.lzma", sample_text(size), 14, flags);
        member.lzma_claimed_dictionary_size = claim;
        const zip::Reader reader = zip::Reader::open_bytes(build_zip({member}));
        EXPECT_EQ(reader.read("m.lzma"), member.data) << "claim " << claim << ", size " << size;
      }
    }
  }
}

// The first decoding pass uses a smaller dictionary than the member may
// need. A member that matches further back than that (1 MiB of noise seen
// again after as many zeros as the trial dictionary holds) is decoded again
// with the full dictionary, and the bytes delivered before are not
// delivered twice.
TEST(ZipReaderLzma, AStreamThatLooksFurtherBackThanTheTrialIsReadWhole) {
  const std::string noise = random_bytes(1 << 20, 7);
  const std::string data = noise + std::string(zip::TRIAL_DICTIONARY_SIZE, '\0') + noise + "end";
  ZipFixtureEntry member = entry("far.bin", data, 14);
  member.lzma_dictionary_size = 2 * zip::TRIAL_DICTIONARY_SIZE;
  member.stored = zip_compressed_bytes(member);
  ASSERT_LT(member.stored->size(), data.size() / 8) << "the encoder did not find the far match";

  // The fixture needs a dictionary beyond the trial size: liblzma itself,
  // given only that much, fails on it.
  lzma_options_lzma options{};
  const std::string stored = *member.stored;
  options.lc = 3;  // the preset's literal and position bits, as the builder writes them
  options.lp = 0;
  options.pb = 2;
  ASSERT_EQ(static_cast<unsigned char>(stored[4]), (options.pb * 5 + options.lp) * 9 + options.lc);
  options.dict_size = zip::TRIAL_DICTIONARY_SIZE;
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, data.size());
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string decoded(data.size(), '\0');
  std::size_t in_pos = 9, out_pos = 0;
  EXPECT_EQ(lzma_raw_buffer_decode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(stored.data()), &in_pos,
                                   stored.size(), reinterpret_cast<std::uint8_t*>(decoded.data()), &out_pos,
                                   decoded.size()),
            LZMA_DATA_ERROR);

  for (const std::uint32_t claim : {2 * zip::TRIAL_DICTIONARY_SIZE, 0xFFFFFFFFu}) {
    std::string claiming = stored;  // the dictionary size follows the version, length and lc/lp/pb bytes
    for (int i = 0; i < 4; ++i) claiming[5 + i] = static_cast<char>((claim >> (8 * i)) & 0xFF);
    member.stored = claiming;
    const zip::Reader reader = zip::Reader::open_bytes(build_zip({member}));
    std::string joined;
    std::size_t largest = 0;
    reader.copy_to("far.bin", [&](std::string_view piece) {
      joined.append(piece);
      largest = std::max(largest, piece.size());
    });
    EXPECT_TRUE(joined == data) << "claim " << claim << ": " << joined.size() << " bytes instead of " << data.size();
    EXPECT_LE(largest, 64u * 1024);
  }
}

// --- Concurrency -----------------------------------------------------------

TEST(ZipReaderConcurrency, ManyThreadsListAndReadOneArchiveAtOnce) {
  std::vector<ZipFixtureEntry> fixtures;
  for (int i = 0; i < 40; ++i) {
    const MethodCase& c = kMethodCases[i % kMethodCases.size()];
    fixtures.push_back(entry("m/" + std::to_string(i), sample_text(1000 + 7919 * i) + std::to_string(i), c.method,
                          c.flags));
  }
  const std::string archive = build_zip(fixtures);
  TempDir dir;
  write_file(dir.path() / "mod.zip", archive);
  for (const bool from_file : {true, false}) {
    const zip::Reader reader = from_file ? zip::Reader::open_file(dir.path() / "mod.zip") : zip::Reader::open_bytes(archive);
    constexpr std::size_t kThreads = 8;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        if (reader.names().size() != fixtures.size()) ++wrong[t];
        for (std::size_t k = 0; k < fixtures.size(); ++k) {
          const std::size_t i = (k * 7 + t * 5) % fixtures.size();
          if (reader.read(fixtures[i].name) != fixtures[i].data) ++wrong[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0)) << (from_file ? "from a file" : "from memory");
  }
}

// --- Archives inside archives ----------------------------------------------

TEST(ZipReaderRanges, AStoredArchiveOpensWhereItLies) {
  const std::vector<ZipFixtureEntry> innermost = {entry("deep.txt", "deep", 8)};
  const std::vector<ZipFixtureEntry> inner = {entry("scripts/player/player_variables.scr", sample_text(5000), 8),
                                           entry("innermost.pak", build_zip(innermost)), entry("x.bin", "x", 12)};
  const std::string inner_zip = build_zip(inner);
  const std::string outer_zip =
      build_zip({entry("readme.txt", "read me", 8), entry("mods/inner.pak", inner_zip),
                 entry("packed.pak", inner_zip, 8)});
  TempDir dir;
  write_file(dir.path() / "outer.zip", outer_zip);
  for (const bool from_file : {true, false}) {
    const zip::Reader outer =
        from_file ? zip::Reader::open_file(dir.path() / "outer.zip") : zip::Reader::open_bytes(outer_zip);
    const zip::MemberInfo info = outer.member_info("mods/inner.pak");
    EXPECT_EQ(info.uncompressed_size, inner_zip.size());
    ASSERT_TRUE(info.stored_data.has_value());
    EXPECT_EQ(info.stored_data->offset, outer_zip.find(inner_zip));
    EXPECT_EQ(info.stored_data->size, inner_zip.size());

    const zip::MemberInfo packed = outer.member_info("packed.pak");
    EXPECT_EQ(packed.uncompressed_size, inner_zip.size());
    EXPECT_FALSE(packed.stored_data.has_value());

    const zip::Reader in_place = outer.open_range(*info.stored_data, "'mods/inner.pak'");
    expect_lists_and_reads(inner_zip, inner, stored_names_of(inner), "the inner archive from its bytes");
    EXPECT_EQ(in_place.names(), stored_names_of(inner));
    for (const ZipFixtureEntry& member : inner) EXPECT_EQ(in_place.read(member.name), member.data) << member.name;

    // Ranges count from the start of the reader's own archive.
    const zip::MemberInfo deeper = in_place.member_info("innermost.pak");
    ASSERT_TRUE(deeper.stored_data.has_value());
    EXPECT_EQ(deeper.stored_data->offset, inner_zip.find(build_zip(innermost)));
    const zip::Reader deepest = in_place.open_range(*deeper.stored_data, "'innermost.pak'");
    EXPECT_EQ(deepest.read("deep.txt"), "deep");
    EXPECT_NE(failure_of([&] { deepest.read("x.bin"); }).find("'innermost.pak'"), std::string::npos);
  }
}

TEST(ZipReaderRanges, OnlyPlainStoredMembersHaveARange) {
  ZipFixtureEntry locked = entry("locked.pak", "secret", 0, ENCRYPTED_FLAG);
  ZipFixtureEntry odd = entry("odd.pak", "0123456789");
  odd.declared_size = 4;
  const zip::Reader reader = zip::Reader::open_bytes(build_zip({locked, odd, entry("empty.pak", "")}));
  EXPECT_FALSE(reader.member_info("locked.pak").stored_data.has_value());
  EXPECT_EQ(reader.member_info("odd.pak").uncompressed_size, 4u);
  EXPECT_FALSE(reader.member_info("odd.pak").stored_data.has_value());
  ASSERT_TRUE(reader.member_info("empty.pak").stored_data.has_value());
  EXPECT_EQ(reader.member_info("empty.pak").stored_data->size, 0u);
  EXPECT_NE(failure_of([&] { reader.member_info("none.pak"); }).find("'none.pak'"), std::string::npos);
}

TEST(ZipReaderRanges, ARangeThatIsNoArchiveFailsToOpenUnderItsLabel) {
  const std::string outer_zip = build_zip({entry("fake.pak", "this is not a ZIP archive at all")});
  const zip::Reader outer = zip::Reader::open_bytes(outer_zip);
  const ByteRange range = *outer.member_info("fake.pak").stored_data;
  const std::string message = failure_of([&] { outer.open_range(range, "'fake.pak' in the mod"); });
  EXPECT_NE(message.find("'fake.pak' in the mod"), std::string::npos) << message;
  EXPECT_NE(message.find("not a ZIP archive"), std::string::npos) << message;
  EXPECT_NE(failure_of([&] { outer.open_range({outer_zip.size() - 10, 11}, "beyond"); }).find("beyond"),
            std::string::npos);
}

}  // namespace
