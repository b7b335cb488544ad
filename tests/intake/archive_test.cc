#include "intake/archive.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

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

std::string copied(Archive& archive, ArchiveType type, const std::string& name) {
  std::string bytes;
  copy_file_from_archive(archive, type, name, [&bytes](std::string_view chunk) { bytes.append(chunk); });
  return bytes;
}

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
  EXPECT_EQ(copied(archive, ArchiveType::zip, "dir/sub/a.txt"), "A");
  EXPECT_EQ(copied(archive, ArchiveType::zip, "b.txt"), "B");
}

TEST(ArchiveAccess, SevenZipListsWithItsDirectoryFlagsAndReadsByListedName) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"dir/sub/a.txt", "A"}, {"b.txt", "B"}});
  Archive archive = open_archive(dir.path() / "m.7z", ArchiveType::seven_zip);
  const std::vector<std::string> names = get_archive_filenames(archive, ArchiveType::seven_zip);
  EXPECT_EQ(names, names_listed_by_7zz(dir.path() / "m.7z"));
  for (const MemberView& member : members_of(archive, ArchiveType::seven_zip)) {
    EXPECT_EQ(member.is_directory, member.filename == "dir" || member.filename == "dir/sub") << member.filename;
  }
  EXPECT_EQ(copied(archive, ArchiveType::seven_zip, "dir/sub/a.txt"), "A");
  EXPECT_EQ(copied(archive, ArchiveType::seven_zip, "b.txt"), "B");
  EXPECT_EQ(copied(archive, ArchiveType::seven_zip, "dir/sub/a.txt"), "A");
}

// What a read costs comes from the reader of each kind: a ZIP member's own
// decoding memory, a 7z archive's one decoder for all its members.
TEST(ArchiveAccess, AReadsCostIsTheDeclaredSizeAndTheDecodersMemory) {
  TempDir dir;
  write_file(dir.path() / "m.zip", build_zip({{"stored.txt", "AB"}, {"packed.txt", "ABC", 12}}));
  const Archive zip = open_archive(dir.path() / "m.zip", ArchiveType::zip);
  for (const char* name : {"stored.txt", "packed.txt"}) {
    const zip::MemberInfo info = std::get<zip::Reader>(zip.reader).member_info(name);
    const MemberReadCost cost = member_read_cost(zip, ArchiveType::zip, name);
    EXPECT_EQ(cost.size, info.uncompressed_size) << name;
    EXPECT_EQ(cost.memory, info.decoding_memory) << name;
  }
  EXPECT_GT(member_read_cost(zip, ArchiveType::zip, "packed.txt").memory, 0u);
  EXPECT_EQ(archive_decoding_memory(zip, ArchiveType::zip), 0u);
  make_7z(dir.path() / "m.7z", {{"dir/sub/a.txt", "A"}, {"b.txt", "BB"}});
  const Archive seven_zip = open_archive(dir.path() / "m.7z", ArchiveType::seven_zip);
  const MemberReadCost cost = member_read_cost(seven_zip, ArchiveType::seven_zip, "b.txt");
  EXPECT_EQ(cost.size, 2u);
  EXPECT_EQ(cost.memory, 0u);
  EXPECT_EQ(archive_decoding_memory(seven_zip, ArchiveType::seven_zip),
            std::get<SevenZipReader>(seven_zip.reader).decoding_memory());
}

TEST(ArchiveAccess, ATagThatDoesNotMatchTheOpenArchiveIsRefused) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  Archive archive = open_archive(dir.path() / "m.zip", ArchiveType::zip);
  EXPECT_THROW(get_archive_members(archive, ArchiveType::seven_zip), std::logic_error);
  EXPECT_THROW(copied(archive, ArchiveType::seven_zip, "b.txt"), std::logic_error);
  EXPECT_THROW(member_read_cost(archive, ArchiveType::seven_zip, "b.txt"), std::logic_error);
}

TEST(ArchiveAccess, AFileOfTheWrongKindFailsToOpen) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  write_file(dir.path() / "m.txt", "definitely not a zip archive");
  EXPECT_THROW(open_archive(dir.path() / "m.zip", ArchiveType::seven_zip), std::runtime_error);
  EXPECT_THROW(open_archive(dir.path() / "m.txt", ArchiveType::zip), std::runtime_error);
}

}  // namespace
