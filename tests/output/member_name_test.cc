#include <gtest/gtest.h>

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
};

INSTANTIATE_TEST_SUITE_P(Table, MemberNameTest, testing::ValuesIn(NAME_CASES));

}  // namespace
