#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/member_name.h"

namespace {

struct NameCase {
  const char* path;
  const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class MemberNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(MemberNameTest, GivesOutputName) {
  EXPECT_EQ(normalise_member_name(GetParam().path), GetParam().expected) << "member path: " << GetParam().path;
}

const NameCase NAME_CASES[] = {
    {"textures/ui/logo.dds", "textures/ui/logo.dds"},
    {"readme.txt", "readme.txt"},
    {"/abs/file.txt", "abs/file.txt"},
    {"a//b.txt", "a/b.txt"},
    {"a/b/", "a/b"},
    {"./a/./b.txt", "a/b.txt"},
    {"a/x/../b.txt", "a/b.txt"},
    {"a/x/y/../../b.txt", "a/b.txt"},
    {"C:/games/mod.txt", "games/mod.txt"},
    {"C:mod.txt", "mod.txt"},
    {"\xC3\xA9:mod.txt", "mod.txt"},  // the second character, not byte, is the colon
    {"//server/share/dir/f.txt", "dir/f.txt"},
    {"//server/share", "."},
    {"//server", "."},
    {"//server//f.txt", "f.txt"},
    {"/../f.txt", "f.txt"},
    // A ".." with nothing before it is dropped even without a leading slash,
    // so nothing is ever stored under a name that climbs out of its folder.
    {"../escape.txt", "escape.txt"},
    {"a/../../escape.txt", "escape.txt"},
    {"../../x/../y", "y"},
    {"..", "."},
    {"", "."},
    {"/", "."},
    {".", "."},
    {"a/..", "."},
    {"...", "..."},
    {"..a/b..", "..a/b.."},
    {"d\xC3\xA9j\xC3\xA0/\xE6\x96\x87.txt", "d\xC3\xA9j\xC3\xA0/\xE6\x96\x87.txt"},
    // A drive designation that only comes to the front once another one, a
    // slash or a climbing segment has gone goes as well.
    {"D:C:/x", "x"},
    {"/C:/x", "x"},
    {"../C:/x", "x"},
    {"a/../C:/x", "x"},
    {"./C:x", "x"},
    {"C:C:C:x", "x"},
    {"C:/D:/x/y.txt", "x/y.txt"},
    {"//server/share/C:/x", "x"},
    {"x/../../C:y", "y"},
    {"\xC3\xA9:/C:x", "x"},
    {"/C:", "."},
    {"C:/..", "."},
    // Away from the front a colon is an ordinary character.
    {"a/C:/x", "a/C:/x"},
    {"ab:c/d", "ab:c/d"},
};

INSTANTIATE_TEST_SUITE_P(Table, MemberNameTest, testing::ValuesIn(NAME_CASES));

// Whether `name` begins with a drive designation: a character, then a colon.
bool begins_with_drive(const std::string& name) {
  std::size_t second = 1;
  while (second < name.size() && (static_cast<unsigned char>(name[second]) & 0xC0) == 0x80) ++second;
  return second < name.size() && name[second] == ':';
}

// Every path made of up to four of these pieces gives a name that is safe to
// unpack: not empty, no empty or climbing segment, no leading slash, no
// drive designation at its front.
TEST(MemberName, EveryCombinationOfRootsAndSegmentsGivesASafeName) {
  const std::vector<std::string> pieces = {"C:", "/", "//", ".", "..", "a", "\xC3\xA9:", ":", "b/"};
  std::vector<std::string> paths = {""};
  for (int length = 0; length < 4; ++length) {
    const std::size_t shorter = paths.size();
    for (std::size_t i = 0; i < shorter; ++i) {
      for (const std::string& piece : pieces) paths.push_back(paths[i] + piece);
    }
  }
  for (const std::string& path : paths) {
    const std::string name = normalise_member_name(path);
    ASSERT_FALSE(name.empty()) << "member path: " << path;
    EXPECT_NE(name.front(), '/') << "member path: " << path;
    EXPECT_FALSE(begins_with_drive(name)) << "member path: " << path << " gave " << name;
    if (name == ".") continue;
    for (std::size_t start = 0; start <= name.size();) {
      std::size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      const std::string segment = name.substr(start, end - start);
      EXPECT_TRUE(!segment.empty() && segment != "." && segment != "..")
          << "member path: " << path << " gave " << name;
      start = end + 1;
    }
  }
}

}  // namespace
