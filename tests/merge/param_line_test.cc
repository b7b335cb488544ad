/*
 * Tests how script lines are read as parameters: get_param_key extracts the quoted name from one
 * line, parse_params gathers the lines that have one into an ordered map, and find_param looks up
 * a key there. A parameter line needs the exact word Param, an opening parenthesis and a non-empty
 * quoted name; what follows the closing quote does not affect the key. Whitespace around these
 * parts is skipped, and the last test pins down which characters count as whitespace.
 */
#include "merge/param_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct KeyCase {
  const char* name;
  std::string line;
  // Holds std::nullopt when the line is not a parameter line.
  std::optional<std::string> key;
};

// Whitespace is skipped outside the quotes but belongs to the key inside them, so "Param(\" a\")"
// gives " a". The first quote after the opening one ends the name, which is why a doubled closing
// quote still gives speed. Invisible characters such as U+200B, U+2060, U+180E and the byte-order
// mark are not whitespace, and one of them before or between the parts makes the line no
// parameter.
const std::vector<KeyCase> KEY_CASES = {
    {"plain", "Param(\"speed\", 1.0);", "speed"},
    {"tabs and spaces around word and parenthesis", "\t  Param ( \"speed\", 1.0);\n", "speed"},
    {"tabs between word, parenthesis and quote", "Param\t(\t\"speed\"", "speed"},
    {"nothing after the closing quote", "Param(\"speed\"", "speed"},
    {"arguments not looked at", "Param(\"speed\" garbage (((", "speed"},
    {"word in lower case", "param(\"speed\", 1.0);", std::nullopt},
    {"word in capitals", "PARAM(\"speed\", 1.0);", std::nullopt},
    {"longer word", "Params(\"speed\", 1.0);", std::nullopt},
    {"comment marker", "//Param(\"speed\", 1.0);", std::nullopt},
    {"comment marker after whitespace", "  // Param(\"speed\", 1.0);", std::nullopt},
    {"letter before the word", "xParam(\"speed\")", std::nullopt},
    {"second parenthesis", "Param((\"speed\")", std::nullopt},
    {"apostrophe instead of quote", "Param('speed')", std::nullopt},
    {"typographic quote", "Param(\u201cspeed\u201d)", std::nullopt},
    {"no parenthesis", "Param \"speed\"", std::nullopt},
    {"space inside the quotes belongs to the key", "Param(\" a\")", " a"},
    {"tab at the key's end belongs to the key", "Param(\"a\t\")", "a\t"},
    {"empty name", "Param(\"\", 1)", std::nullopt},
    {"missing closing quote", "Param(\"speed, 1.0);", std::nullopt},
    {"two closing quotes", "Param(\"speed\"\", 1)", "speed"},
    {"leading byte-order mark", "\uFEFFParam(\"speed\", 1)", std::nullopt},
    {"no-break space skipped", "\u00A0Param\u00A0(\u00A0\"speed\")", "speed"},
    {"ideographic space skipped", "\u3000Param(\"speed\")", "speed"},
    {"information separator skipped", "\x1CParam\x1F(\x1D\"speed\")", "speed"},
    {"next line and line separator skipped", "\u0085Param\u2028(\"speed\")", "speed"},
    {"zero-width space not skipped", "\u200BParam(\"speed\")", std::nullopt},
    {"Mongolian vowel separator not skipped", "Param\u180E(\"speed\")", std::nullopt},
    {"word joiner not skipped", "Param(\u2060\"speed\")", std::nullopt},
    {"non-ASCII key", "Param(\"sp\u00E9ed\u4E2D\")", "sp\u00E9ed\u4E2D"},
    {"empty line", "", std::nullopt},
    {"word only", "Param", std::nullopt},
};

TEST(GetParamKey, RecognisesExactlyTheParameterLines) {
  for (const KeyCase& c : KEY_CASES) {
    // The optionals are compared as they are, so returning an empty string instead of std::nullopt
    // would fail the "empty name" row.
    EXPECT_EQ(get_param_key(c.line), c.key) << c.name;
  }
}

// The map as (key, value) pairs in map order.
std::vector<std::pair<std::string, std::string>> entries_of(const std::vector<std::string>& lines) {
  return parse_params(lines).entries;
}

TEST(ParseParams, KeepsFirstPositionAndLastLine) {
  // Key b is seen first and again last. It keeps its place ahead of a, but its value becomes the
  // text of the last line, with 3 instead of 1. The comment line leaves no entry.
  const std::vector<std::string> lines = {"Param(\"b\", 1);\n", "// comment\n", "Param(\"a\", 2);\n",
                                          "Param(\"b\", 3);\n"};
  const ParamMap params = parse_params(lines);
  const std::vector<std::pair<std::string, std::string>> expected = {{"b", "Param(\"b\", 3);"},
                                                                     {"a", "Param(\"a\", 2);"}};
  EXPECT_EQ(params.entries, expected);
  // ASSERT ends the test here on a null pointer, before the next line dereferences it.
  ASSERT_NE(find_param(params, "b"), nullptr);
  EXPECT_EQ(*find_param(params, "b"), "Param(\"b\", 3);");
  // An absent key gives a null pointer, so callers have to check the result before using it.
  EXPECT_EQ(find_param(params, "c"), nullptr);
}

TEST(ParseParams, KeysDifferingInWhitespaceAreDifferentKeys) {
  // Keys are compared exactly. If they were trimmed, the second line would replace the first and
  // one entry would be left.
  const std::vector<std::pair<std::string, std::string>> expected = {{"a", "Param(\"a\", 1);"},
                                                                     {" a", "Param(\" a\", 2);"}};
  EXPECT_EQ(entries_of({"Param(\"a\", 1);", "Param(\" a\", 2);"}), expected);
}

TEST(ParseParams, TrimsScriptWhitespaceOnly) {
  struct TrimCase {
    std::string line;
    std::string value;
  };
  // The value is the whole line with whitespace cut from both ends only: the double space before 1
  // and the trailing note survive. Trimming stops at the first character that is not whitespace,
  // so in the U+FEFF row the newline goes and the mark stays.
  const std::vector<TrimCase> cases = {
      {"\t  Param(\"k\", 1);  \t\r\n", "Param(\"k\", 1);"},
      {"\u2003 \u0085\tParam(\"k\", 1);\u3000 \u00A0", "Param(\"k\", 1);"},
      {"Param(\"k\",  1); // note\n", "Param(\"k\",  1); // note"},
      {"Param(\"k\", 1);\u00A0\u3000\x1C\u2029", "Param(\"k\", 1);"},
      {"Param(\"k\", 1);\uFEFF\n", "Param(\"k\", 1);\uFEFF"},
      {"Param(\"k\", 1);\u200B", "Param(\"k\", 1);\u200B"},
  };
  for (const TrimCase& c : cases) {
    const std::vector<std::pair<std::string, std::string>> expected = {{"k", c.value}};
    EXPECT_EQ(entries_of({c.line}), expected) << c.line;
  }
}

TEST(ParseParams, NoParameterLinesGiveAnEmptyMap) {
  EXPECT_TRUE(entries_of({}).empty());
  // The lower-case word in the last line is no parameter either, so all three lines are dropped
  // without an error.
  EXPECT_TRUE(entries_of({"// nothing\n", "\n", "param(\"x\")"}).empty());
}

TEST(ScriptWhitespace, IsExactlyTheTwentyNineCharacters) {
  std::vector<char32_t> found;
  // Walks every value up to U+10FFFF, the last code point, so a character wrongly accepted is
  // caught as surely as one left out.
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (is_script_whitespace(cp)) found.push_back(cp);
  }
  // Has to be in ascending order, because found is filled that way and vectors compare element by
  // element. The run 0x2000 to 0x200A stops just short of the zero-width space, 0x200B.
  const std::vector<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                          0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                          0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                          0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(found, expected);
}

}  // namespace
