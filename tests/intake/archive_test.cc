/*
 * Checks the archive functions against ZIP and 7z files written to a temporary folder: what they
 * list, what they read by name, what a read costs and what they refuse. Each test opens a file
 * with open_archive and hands an ArchiveType tag to the later calls too, because the tag travels
 * beside the open archive. Two helpers turn results into plain values for comparison: members_of
 * keeps a listing's names and directory flags, and copied joins the chunks of one member into a
 * string.
 */
#include "intake/archive.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

// The defaulted comparison lets one EXPECT_EQ on two vectors check names, flags and order
// together.
struct MemberView {
  std::string filename;
  bool is_directory;
  bool operator==(const MemberView&) const = default;
};

std::vector<MemberView> members_of(const Archive& archive, ArchiveType type) {
  std::vector<MemberView> view;
  for (const ArchiveMember& member : get_archive_members(archive, type)) {
    view.push_back({member.filename, member.is_directory});
  }
  return view;
}

// Each chunk is a view, so its bytes are appended inside the callback. A member without data gives
// an empty string.
std::string copied(Archive& archive, ArchiveType type, const std::string& name) {
  std::string bytes;
  copy_file_from_archive(archive, type, name, [&bytes](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

// The names mix both separators on purpose: "dir\sub\" has to be listed as "dir/sub/" and still
// count as a directory.
const std::string ZIP_BYTES = build_zip({{"dir/", ""}, {"dir\\sub\\", ""}, {"dir\\sub\\a.txt", "A"}, {"b.txt", "B"}});

TEST(ArchiveAccess, ZipListsWithItsDirectoryEntriesAndReadsByListedName) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  Archive archive = open_archive(dir.path() / "m.zip", ArchiveType::zip);
  const std::vector<MemberView> expected = {
      {"dir/", true}, {"dir/sub/", true}, {"dir/sub/a.txt", false}, {"b.txt", false}};
  EXPECT_EQ(members_of(archive, ArchiveType::zip), expected);
  EXPECT_EQ(get_archive_filenames(archive, ArchiveType::zip),
            (std::vector<std::string>{"dir/", "dir/sub/", "dir/sub/a.txt", "b.txt"}));
  // The stored name is "dir\sub\a.txt", so this read succeeds only if the lookup uses the name as
  // listed.
  EXPECT_EQ(copied(archive, ArchiveType::zip, "dir/sub/a.txt"), "A");
  EXPECT_EQ(copied(archive, ArchiveType::zip, "b.txt"), "B");
}

TEST(ArchiveAccess, SevenZipListsWithItsDirectoryFlagsAndReadsByListedName) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"dir/sub/a.txt", "A"}, {"b.txt", "B"}});
  Archive archive = open_archive(dir.path() / "m.7z", ArchiveType::seven_zip);
  const std::vector<std::string> names = get_archive_filenames(archive, ArchiveType::seven_zip);
  // The expected names come from a separate listing of the same file, so the test fixes neither
  // the order nor the place of the directory entries.
  EXPECT_EQ(names, names_listed_by_7zz(dir.path() / "m.7z"));
  for (const MemberView& member : members_of(archive, ArchiveType::seven_zip)) {
    // Directories in the 7z listing carry no trailing slash, unlike those in the ZIP listing, so
    // only the flag tells them from files.
    EXPECT_EQ(member.is_directory, member.filename == "dir" || member.filename == "dir/sub") << member.filename;
  }
  EXPECT_EQ(copied(archive, ArchiveType::seven_zip, "dir/sub/a.txt"), "A");
  EXPECT_EQ(copied(archive, ArchiveType::seven_zip, "b.txt"), "B");
  // Reading the first member again after another one shows that reads need not follow the
  // archive's order.
  EXPECT_EQ(copied(archive, ArchiveType::seven_zip, "dir/sub/a.txt"), "A");
}

// What a read costs, in figures known from outside the reader: a member's
// declared size; for a stored member no memory, for bzip2 (made at block
// size 9) at least its block of 900 kB; for a 7z archive none per member and,
// for the one decoder of an archive made with a 16 MiB dictionary, at least
// that much.
TEST(ArchiveAccess, AReadsCostIsTheDeclaredSizeAndTheDecodersMemory) {
  TempDir dir;
  const std::string text = text_bytes(3000);
  write_file(dir.path() / "m.zip", build_zip({{"stored.txt", "AB"}, {.name = "packed.txt", .data = text, .method = 12}}));
  const Archive zip = open_archive(dir.path() / "m.zip", ArchiveType::zip);
  EXPECT_EQ(member_read_cost(zip, ArchiveType::zip, "stored.txt").size, 2u);
  EXPECT_EQ(member_read_cost(zip, ArchiveType::zip, "stored.txt").memory, 0u);
  EXPECT_EQ(member_read_cost(zip, ArchiveType::zip, "packed.txt").size, text.size());
  // The member holds only 3000 bytes, so a figure of 900,000 or more must come from the decoder's
  // block size and not from the data.
  EXPECT_GE(member_read_cost(zip, ArchiveType::zip, "packed.txt").memory, 900'000u);
  EXPECT_EQ(archive_decoding_memory(zip, ArchiveType::zip), 0u);
  // 17 MiB is more than the 16 MiB dictionary asked for below, so the data gives the encoder no
  // cause to settle for a smaller one.
  const std::string big(17u << 20, 'a');
  make_7z(dir.path() / "m.7z", {{"dir/sub/a.txt", "A"}, {"b.bin", big}}, "-mx=1 -md=16m");
  const Archive seven_zip = open_archive(dir.path() / "m.7z", ArchiveType::seven_zip);
  EXPECT_EQ(member_read_cost(seven_zip, ArchiveType::seven_zip, "b.bin").size, big.size());
  EXPECT_EQ(member_read_cost(seven_zip, ArchiveType::seven_zip, "b.bin").memory, 0u);
  EXPECT_GE(archive_decoding_memory(seven_zip, ArchiveType::seven_zip), 16u << 20);
}

// The archive opens properly and "b.txt" is in it, so the wrong tag is the only reason to throw.
// That is a caller's mistake and gives std::logic_error, while a file that cannot be opened gives
// std::runtime_error.
TEST(ArchiveAccess, ATagThatDoesNotMatchTheOpenArchiveIsRefused) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  Archive archive = open_archive(dir.path() / "m.zip", ArchiveType::zip);
  EXPECT_THROW(get_archive_members(archive, ArchiveType::seven_zip), std::logic_error);
  EXPECT_THROW(copied(archive, ArchiveType::seven_zip, "b.txt"), std::logic_error);
  EXPECT_THROW(member_read_cost(archive, ArchiveType::seven_zip, "b.txt"), std::logic_error);
}

// The first file is an intact ZIP, which shows that the tag picks the reader and the content does
// not override it.
TEST(ArchiveAccess, AFileOfTheWrongKindFailsToOpen) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  write_file(dir.path() / "m.txt", "definitely not a zip archive");
  EXPECT_THROW(open_archive(dir.path() / "m.zip", ArchiveType::seven_zip), std::runtime_error);
  EXPECT_THROW(open_archive(dir.path() / "m.txt", ArchiveType::zip), std::runtime_error);
}

}  // namespace
