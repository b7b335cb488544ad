/*
 * These tests check a ZIP reader against archives built in memory, in temporary folders and, in
 * one case, by the system's zip tool. Most of them describe members as specs, turn them into
 * archive bytes with build_zip, open those and compare the listed names, contents or failure text
 * with what went in. The first group covers how stored names are decoded and looked up, the second
 * how each compression method is read and how bad data fails, the third the forms of the container
 * itself. Each test makes its own readers, so none depends on another's order.
 */
#include "intake/zip_reader.h"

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

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/platform.h"
#include "common/types.h"
#include "intake/cp437.h"
#include "intake/zip_name.h"
#include "support/ctrl_c.h"
#include "support/host_command.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

// Bit 11 of a ZIP entry's general-purpose flags marks the name as UTF-8; the tests expect a name
// without it to be decoded as code page 437.
constexpr std::uint16_t UTF8_FLAG = 0x0800;
constexpr std::uint16_t ENCRYPTED_FLAG = 0x0001;
// For method 14, bit 1 says that the LZMA stream closes with an end marker. When it is clear, the
// end has to come from the recorded size.
constexpr std::uint16_t LZMA_END_MARKER_FLAG = 0x0002;

// The defaults give an uncompressed member with no flags. Tests that need a wrong CRC, damaged
// data or attributes set those fields on the returned spec before building.
ZipEntrySpec entry(std::string name, std::string data, std::uint16_t method = 0, std::uint16_t flags = 0) {
  ZipEntrySpec member;
  member.name = std::move(name);
  member.data = std::move(data);
  member.method = method;
  member.flags = flags;
  return member;
}

// Varied, partly repetitive text, long enough to need several pieces.
std::string sample_text(std::size_t size) {
  std::string text;
  // Since 7919 shares no factor with 1000, the keys run 0, 919, 838 and so on through a thousand
  // different values before they repeat.
  for (std::size_t i = 0; text.size() < size; ++i) text += "Param(\"key_" + std::to_string(i * 7919 % 1000) + "\", 1);\n";
  // The loop stops at or past the wanted size, so the cut usually falls inside a line. Size 0
  // skips the loop and gives an empty string.
  text.resize(size);
  return text;
}

// The message of the std::runtime_error that `action` throws.
template <typename Action>
std::string failure_of(Action action) {
  // Only std::runtime_error is caught; an exception of another type passes through and fails the
  // test by itself. The text is copied into the returned string, because what() is gone once the
  // handler ends.
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // This failure does not stop the test, so the caller goes on with an empty message, in which its
  // search for a text then fails too.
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
  // Failures are returned as text rather than thrown. No decoded single byte can equal such a
  // sentence, so the comparison in the test fails and shows the cause.
  if (chars <= 0) return "MultiByteToWideChar failed";
  // Four bytes for each input byte are enough, since no character of this code page needs more
  // than three in UTF-8.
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
  // iconv moves these pointers forward and lowers the two counts as it works, so it is given
  // separate variables and the strings keep their own start and size.
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t status = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(converter);
  if (status == static_cast<std::size_t>(-1)) return "iconv failed";
  // What is left over is unused room. For byte 0x81 the buffer has 4 bytes, ü takes 2, out_left is
  // 2, and the result is cut to 2.
  out.resize(out.size() - out_left);
  return out;
}
#endif

TEST(ZipReaderNames, CodePage437DecodesEveryByteLikeTheCLibrary) {
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(decode_cp437(one), iconv_cp437(one)) << "byte " << byte;
  }
}

// One stored name, as raw bytes and flags, with the name the reader must list for it and whether
// that listed name counts as a directory.
struct NameCase {
  std::string stored;
  std::uint16_t flags;
  std::string listed;
  bool directory;
};

// The name with a NUL is built with an explicit length of 12 (4 bytes, the NUL, 7 bytes), because
// a plain literal would already end at the NUL and never test the cut.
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
};

TEST(ZipReaderNames, DecodesEveryStoredNameAndReadsItBack) {
  std::vector<ZipEntrySpec> specs;
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    // Each content carries the index of its case, so a read that lands on the wrong entry gives a
    // visible mismatch.
    specs.push_back(entry(kNameCases[i].stored, "content " + std::to_string(i), 0, kNameCases[i].flags));
  }
  const std::string archive = build_zip(specs);
  ZipReader reader = ZipReader::open_bytes(archive);
  // This one is an ASSERT because the loop below indexes names() by case number and would run past
  // the end of a shorter list.
  ASSERT_EQ(reader.names().size(), kNameCases.size());
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    const std::string& name = reader.names()[i];
    EXPECT_EQ(name, kNameCases[i].listed) << "stored " << testing::PrintToString(kNameCases[i].stored);
    EXPECT_EQ(is_zip_directory_name(name), kNameCases[i].directory) << name;
    EXPECT_EQ(reader.read(name), "content " + std::to_string(i)) << name;
  }
}

// A reader's first lookup finds the name in the stored records, without the
// listing; it must match exactly what the listing shows.
TEST(ZipReaderNames, FirstReadFindsDecodedNamesBeforeAnyListing) {
  std::vector<ZipEntrySpec> specs;
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    specs.push_back(entry(kNameCases[i].stored, "content " + std::to_string(i), 0, kNameCases[i].flags));
  }
  const std::string archive = build_zip(specs);
  for (std::size_t i = 0; i < kNameCases.size(); ++i) {
    // A new reader for every name makes each read a first lookup; with a shared reader only the
    // first case would test that path.
    ZipReader reader = ZipReader::open_bytes(archive);
    EXPECT_EQ(reader.read(kNameCases[i].listed), "content " + std::to_string(i)) << kNameCases[i].listed;
  }
  ZipReader reader = ZipReader::open_bytes(archive);
  const std::string stored_form = "dir\\sub\\a.txt";
  // Lookup goes by the listed form alone. The entry stored with backslashes is found as
  // dir/sub/a.txt, while asking for its stored spelling fails with a message that repeats the name
  // asked for.
  EXPECT_NE(failure_of([&] { reader.read(stored_form); }).find(stored_form), std::string::npos);
}

TEST(ZipReaderNames, DirectoryAttributeDoesNotMakeADirectory) {
  ZipEntrySpec member = entry("looks_like_a_folder", "data");
  // 0x10 is the MS-DOS directory attribute. The reader must go by the trailing slash of the name
  // and still treat this member as a file with content.
  member.external_attributes = 0x10;
  ZipReader reader = ZipReader::open_bytes(build_zip({member}));
  ASSERT_EQ(reader.names(), std::vector<std::string>{"looks_like_a_folder"});
  EXPECT_FALSE(is_zip_directory_name(reader.names()[0]));
  EXPECT_EQ(reader.read("looks_like_a_folder"), "data");
}

TEST(ZipReaderNames, FlaggedNameThatIsNotUtf8FailsTheOpen) {
  // Byte 0x81 alone is a UTF-8 continuation byte without a lead byte. One such flagged name fails
  // the whole open, even though the entry before it is good.
  const std::string archive = build_zip({entry("fine.txt", "a"), entry("caf\x81.txt", "b", 0, UTF8_FLAG)});
  const std::string message = failure_of([&] { ZipReader::open_bytes(archive); });
  EXPECT_NE(message.find("the archive in memory"), std::string::npos) << message;
  EXPECT_NE(message.find("not valid UTF-8"), std::string::npos) << message;
}

TEST(ZipReaderNames, DuplicateNamesAreListedTwiceAndReadFromTheLast) {
  // The first and third names differ as stored but both list as a/b.txt, so they count as
  // duplicates only after decoding. The last one is also deflated, so reading it must use its own
  // method and not the first entry's.
  const std::string archive =
      build_zip({entry("a/b.txt", "first"), entry("other", "x"), entry("a\\b.txt", "last", 8)});
  ZipReader reader = ZipReader::open_bytes(archive);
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
  std::vector<ZipEntrySpec> specs;
  // Entry i is named by i % 1000 and holds i. The name f/7 therefore appears with contents 7, 1007
  // and 2007, and must read as 2007, which is 2 * 1000 + 7.
  for (int i = 0; i < 3 * kDistinct; ++i) specs.push_back(entry("f/" + std::to_string(i % kDistinct), std::to_string(i)));
  ZipReader reader = ZipReader::open_bytes(build_zip(specs));
  for (int n = 0; n < kDistinct; ++n) {  // the first read walks the records, the rest use the index
    EXPECT_EQ(reader.read("f/" + std::to_string(n)), std::to_string(2 * kDistinct + n));
  }
  EXPECT_EQ(reader.names().size(), specs.size());
}

TEST(ZipReaderNames, NamesAreComparedExactly) {
  ZipReader reader = ZipReader::open_bytes(build_zip({entry("scripts/player/player_variables.scr", "x")}));
  // The names asked for differ from the stored one in letter case, in missing folders and in the
  // kind of slash; the last is simply absent. None may match, and each failure must repeat the
  // name as it was asked for.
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

// LZMA appears twice because its end is found in two ways, by a marker in the stream or by the
// size alone.
const std::vector<MethodCase> kMethodCases = {
    {"stored", 0, 0},
    {"deflate", 8, 0},
    {"bzip2", 12, 0},
    {"lzma without end marker", 14, 0},
    {"lzma with end marker", 14, LZMA_END_MARKER_FLAG},
};

TEST(ZipReaderContent, ReadsEverySupportedMethodWholeAndInPieces) {
  for (const MethodCase& c : kMethodCases) {
    // The sizes are an empty member, one shorter than a single sample line, and one that needs at
    // least five pieces at the limit of 64 KiB checked below.
    for (const std::size_t size : {std::size_t{0}, std::size_t{11}, std::size_t{300'000}}) {
      const std::string data = sample_text(size);
      ZipReader reader = ZipReader::open_bytes(build_zip({entry("m", data, c.method, c.flags)}));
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
    ZipEntrySpec member = entry("bad.bin", sample_text(100'000), c.method, c.flags);
    // The spec's CRC is set by hand while the data stays intact, so the checksum comparison is the
    // only thing that can fail.
    member.crc = 0x12345678;
    ZipReader reader = ZipReader::open_bytes(build_zip({member}));
    // Both calls use the same reader, so the second also shows that a failed read does not keep a
    // member from being looked up again.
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
  ZipEntrySpec lzma = entry("cut.lzma", text, 14);
  const std::string lzma_data = zip_compressed_bytes(lzma);
  // The first half of the member's valid LZMA bytes: decoding starts normally and then runs out of
  // input.
  lzma.stored = lzma_data.substr(0, lzma_data.size() / 2);
  ZipEntrySpec lzma_header = entry("header.lzma", text, 14);
  // ZIP puts 4 bytes of version and property size before the 5 property bytes of LZMA, so 6 bytes
  // end in the middle of the properties.
  lzma_header.stored = lzma_data.substr(0, 6);
  ZipEntrySpec bad_deflate = entry("garbage.deflate", text, 8);
  // With all bits set, the first deflate block has type 3, which the format reserves, so decoding
  // must fail at once.
  bad_deflate.stored = std::string(200, '\xFF');
  ZipEntrySpec ppmd = entry("ppmd.bin", text, 98);
  ppmd.stored = "not really PPMd";
  ZipEntrySpec lzma_encrypted = entry("locked.lzma", text, 14, ENCRYPTED_FLAG);
  const std::vector<ZipEntrySpec> specs = {
      entry("locked.txt", text, 0, ENCRYPTED_FLAG), lzma_encrypted, lzma, lzma_header, bad_deflate, ppmd};
  // The open has to succeed with all of these members present. Each failure belongs to the read of
  // one member, and the reader goes on to serve the next.
  ZipReader reader = ZipReader::open_bytes(build_zip(specs));
  for (const ZipEntrySpec& member : specs) {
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
        ZipReader reader = ZipReader::open_bytes(archive);
        std::size_t pieces = 0;
        try {
          reader.copy_to("big", [&](std::string_view) {
            // The key press comes inside the second piece, with most of the 1,000,000 bytes still
            // to come, so a reader that ignores the interrupt would deliver more pieces.
            if (++pieces == 2) press_ctrl_c();
          });
        } catch (const Interrupted&) {
          // Exit code 3 means that the copy stopped with no further piece after the key press.
          // Code 4 means that it was interrupted at another count, and 5 that it ran to its end.
          std::_Exit(pieces == 2 ? 3 : 4);
        }
        std::_Exit(5);
      },
      testing::ExitedWithCode(3), "");
}

// --- Containers ------------------------------------------------------------

std::vector<ZipEntrySpec> mixed_entries() {
  // The set mixes four compression methods with a backslash path, a directory, a code page 437
  // name and a duplicate name, so one comparison covers them all in every layout.
  return {entry("scripts\\player\\player_variables.scr", sample_text(70'000), 8), entry("dir\\", ""),
          entry("caf\x81", "cp437", 12), entry("same", "one"), entry("same", "two", 14)};
}

TEST(ZipReaderContainers, FileAndMemoryListAndReadAlike) {
  // The last layout's comment is itself the signature of the end record. A search from the end of
  // the file meets it there first and must not take it for the real record.
  const std::vector<ZipLayout> layouts = {{}, {true, ""}, {false, std::string(3000, 'c')}, {true, "PK\x05\x06"}};
  for (const ZipLayout& layout : layouts) {
    const std::string archive = build_zip(mixed_entries(), layout);
    TempDir dir;
    write_file(dir.path() / "data0.pak", archive);
    ZipReader from_file = ZipReader::open_file(dir.path() / "data0.pak");
    ZipReader from_memory = ZipReader::open_bytes(archive);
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
  ZipReader reader = ZipReader::open_file(dir.path() / "out.zip");
  EXPECT_EQ(reader.names(), (std::vector<std::string>{"dir/", "dir/a.txt", "b.txt"}));
  EXPECT_EQ(reader.read("dir/a.txt"), "alpha");
  EXPECT_EQ(reader.read("b.txt"), "beta");
}

// Containers over 4 GiB keep their offsets in ZIP64 fields only. The file is
// sparse, so it costs no disk space.
TEST(ZipReaderContainers, ReadsAMemberBeyondFourGiB) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "data0.pak";
  // 4,700,000,000 is more than 4,294,967,295, the largest value of a 32-bit offset field, so a
  // reader that ignores the ZIP64 field would look in the wrong place.
  write_zip_with_far_member(path, 4'700'000'000ULL, "scripts/player/player_variables.scr", "Param(\"far\", 1);\n");
  ZipReader reader = ZipReader::open_file(path);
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
  // Each cause is only a part of the message, next to the full path. A folder needs a cause of its
  // own, since it exists and yet cannot be read as a file.
  for (const FailCase& c : {FailCase{dir.path() / "not_a.zip", "not a ZIP archive"},
                            FailCase{dir.path() / "missing.pak", "No such file"},
                            FailCase{dir.path() / "folder.pak", "is a folder"}}) {
    const std::string message = failure_of([&] { ZipReader::open_file(c.path); });
    EXPECT_NE(message.find(path_text(c.path)), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
  // The text starts with the signature of a local file header but has no end record, so a valid
  // beginning alone must not be enough.
  EXPECT_NE(failure_of([] { ZipReader::open_bytes("PK\x03\x04 truncated"); }).find("not a ZIP archive"),
            std::string::npos);
}

TEST(ZipReaderContainers, DamagedDirectoryFailsTheOpen) {
  const std::string good = build_zip({entry("a.txt", "alpha"), entry("b.txt", "beta")});
  // An end record without a comment is 22 bytes long, and this archive is built without one, so
  // the record starts exactly that far from the end.
  const std::size_t end_record = good.size() - 22;
  const std::size_t first_record = good.find("PK\x01\x02");
  struct Damage {
    const char* what;
    std::size_t position;
    char value;
  };
  // Offset 10 of the end record holds the total entry count, which goes from 2 to 3. Offset 19 is
  // the top byte of the directory's 32-bit little-endian position, so 0x7F moves it to about 2 GB,
  // far beyond this small archive.
  for (const Damage& d : {Damage{"one entry more than stored", end_record + 10, 3},
                          Damage{"directory past the end", end_record + 19, 0x7F},
                          Damage{"directory record signature", first_record, 'X'}}) {
    std::string damaged = good;
    damaged[d.position] = d.value;
    const std::string message = failure_of([&] { ZipReader::open_bytes(damaged); });
    EXPECT_NE(message.find("the archive in memory"), std::string::npos) << d.what << ": " << message;
  }
  // Three missing bytes leave 19 of the end record's 22, so it no longer counts as one and the
  // open fails as for any other file.
  EXPECT_NE(failure_of([&] { ZipReader::open_bytes(good.substr(0, good.size() - 3)); }).find("not a ZIP archive"),
            std::string::npos);
}

TEST(ZipReaderContainers, EmptyArchiveListsNothing) {
  // An archive without members is valid: the open succeeds, the listing is empty, and only asking
  // for a name fails.
  ZipReader reader = ZipReader::open_bytes(build_zip(std::vector<ZipEntrySpec>{}));
  EXPECT_TRUE(reader.names().empty());
  EXPECT_NE(failure_of([&] { reader.read("x"); }).find("'x'"), std::string::npos);
}

}  // namespace
