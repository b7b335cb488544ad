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

TEST(ArchiveAccess, ZipFromBytesListsAndReadsLikeTheSameFile) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  Archive from_file = open_archive(dir.path() / "m.zip", ArchiveType::zip);
  Archive from_bytes = open_zip_from_bytes(ZIP_BYTES);
  const std::vector<MemberView> expected = {
      {"dir/", true}, {"dir/sub/", true}, {"dir/sub/a.txt", false}, {"b.txt", false}};
  EXPECT_EQ(members_of(from_file, ArchiveType::zip), expected);
  EXPECT_EQ(members_of(from_bytes, ArchiveType::zip), expected);
  EXPECT_EQ(get_archive_filenames(from_bytes, ArchiveType::zip),
            (std::vector<std::string>{"dir/", "dir/sub/", "dir/sub/a.txt", "b.txt"}));
  for (Archive* archive : {&from_file, &from_bytes}) {
    EXPECT_EQ(read_file_from_archive(*archive, ArchiveType::zip, "dir/sub/a.txt"), "A");
    EXPECT_EQ(copied(*archive, ArchiveType::zip, "b.txt"), "B");
  }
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
  EXPECT_EQ(read_file_from_archive(archive, ArchiveType::seven_zip, "b.txt"), "B");
  EXPECT_EQ(read_file_from_archive(archive, ArchiveType::seven_zip, "dir/sub/a.txt"), "A");
}

TEST(ArchiveAccess, ATagThatDoesNotMatchTheOpenArchiveIsRefused) {
  Archive archive = open_zip_from_bytes(ZIP_BYTES);
  EXPECT_THROW(get_archive_members(archive, ArchiveType::seven_zip), std::logic_error);
  EXPECT_THROW(read_file_from_archive(archive, ArchiveType::seven_zip, "b.txt"), std::logic_error);
}

TEST(ArchiveAccess, AFileOfTheWrongKindFailsToOpen) {
  TempDir dir;
  write_file(dir.path() / "m.zip", ZIP_BYTES);
  EXPECT_THROW(open_archive(dir.path() / "m.zip", ArchiveType::seven_zip), std::runtime_error);
  EXPECT_THROW(open_zip_from_bytes("definitely not a zip archive"), std::runtime_error);
}

}  // namespace
