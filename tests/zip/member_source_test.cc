/*
 * Exercises member sources backed by a temporary file and by memory: each is built first, then
 * asked for byte ranges through one shared helper. The second test changes the file between those
 * two steps, so the order matters there.
 */
#include "zip/member_source.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/path_text.h"
#include "support/temp_dir.h"

namespace {

// The string gets its full length first because read fills the buffer in place; an exception from
// read passes through to the caller.
std::string read_range(const zip::MemberSource& source, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  source.read(offset, bytes.data(), length);
  return bytes;
}

// A working copy and bytes in memory read alike, from any offset.
TEST(MemberSource, ReadsTheContentOfAFileAndOfBytesAlike) {
  TempDir dir;
  const std::string content = "0123456789abcdef";
  write_file(dir.path() / "copy.txt", content);
  const zip::MemberSource from_file = zip::file_member_source("a/copy.txt", dir.path() / "copy.txt");
  const zip::MemberSource from_bytes = zip::bytes_member_source("a/bytes.txt", content, std::time(nullptr));
  for (const zip::MemberSource* source : {&from_file, &from_bytes}) {
    EXPECT_EQ(source->header.uncompressed_size, content.size()) << source->header.name;
    EXPECT_EQ(read_range(*source, 0, content.size()), content) << source->header.name;
    // 10 + 6 = 16, exactly the content's length, so this read ends on the last byte.
    EXPECT_EQ(read_range(*source, 10, 6), "abcdef") << source->header.name;
  }
}

// The size was taken when the source was made; a copy that has lost bytes
// since is named in the failure.
TEST(MemberSource, AWorkingCopyThatBecameShorterFailsItsReadNamingIt) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "copy.txt";
  write_file(path, std::string(1000, 'x'));
  const zip::MemberSource source = zip::file_member_source("copy.txt", path);
  std::filesystem::resize_file(path, 500);
  EXPECT_EQ(read_range(source, 0, 500), std::string(500, 'x'));
  try {
    // Bytes 400 to 599 lie within the original 1000 but run past the 500 left.
    read_range(source, 400, 200);
    ADD_FAILURE() << "a read beyond the shortened file succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the working copy '" + path_text(path) + "' became shorter while it was copied");
  }
}

}  // namespace
