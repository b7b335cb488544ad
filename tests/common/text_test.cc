/*
 * Checks line_terminator_at and ends_with_line_terminator against one table of UTF-8 texts, then
 * on offsets and lines the table cannot express.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TerminatorCase {
  const char* name;
  std::string text;
  // Counted in bytes, not characters: U+2028 is E2 80 A8 in UTF-8, hence 3.
  std::size_t length;  // of the terminator at the start of `text`, 0 for none
};

// Every terminator, and characters next to them that are none.
const std::vector<TerminatorCase> kTerminatorCases = {
    {"LF", "\n", 1},
    {"CR LF as one", "\r\n", 2},
    {"lone CR", "\r", 1},
    {"CR before another CR", "\r\r", 1},
    {"VT", "\v", 1},
    {"FF", "\f", 1},
    {"file separator", "\x1c", 1},
    {"group separator", "\x1d", 1},
    {"record separator", "\x1e", 1},
    {"U+0085", "\u0085", 2},
    {"U+2028", "\u2028", 3},
    {"U+2029", "\u2029", 3},
    {"tab", "\t", 0},
    {"unit separator", "\x1f", 0},
    {"letter", "a", 0},
    {"U+0084", "\u0084", 0},
    {"U+00A0", "\u00A0", 0},
    {"U+2027", "\u2027", 0},
    {"U+202A", "\u202A", 0},
};

TEST(LineTerminators, AreFoundWhereTheyBeginAndAtALineEnd) {
  for (const TerminatorCase& c : kTerminatorCases) {
    // The trailing "x" must not be counted, so "\r\nx" still gives 2 and "\rx" gives 1.
    EXPECT_EQ(line_terminator_at(c.text + "x", 0), c.length) << c.name;
    EXPECT_EQ(line_terminator_at("x" + c.text, 1), c.length) << c.name;
    EXPECT_EQ(ends_with_line_terminator("x" + c.text), c.length > 0) << c.name;
  }
}

TEST(LineTerminators, AreNoneInsideACharacterOrInAnEmptyLine) {
  // Offset 1 is the continuation byte 80 of E2 80 A8, where no character begins.
  EXPECT_EQ(line_terminator_at("\u2028", 1), 0u);
  EXPECT_FALSE(ends_with_line_terminator(""));
  // A terminator earlier in the line does not count, only one at its end.
  EXPECT_FALSE(ends_with_line_terminator("\n x"));
}

}  // namespace
