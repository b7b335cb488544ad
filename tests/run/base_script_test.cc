/*
 * Checks where split_base_script ends the lines of a script. The bytes of a case are first decoded
 * with decode_utf8_lossy, then split and compared with the expected lines. Joining the lines must
 * also give back the decoded text, so a terminator can be neither lost nor changed.
 */
#include "base_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace {

struct SplitCase {
  std::string name;
  // Literals are cut after a hex escape where the next letter could count as one more hex digit:
  // "\x1c" followed directly by b would be read as the single escape \x1cb.
  std::string bytes;
  std::vector<std::string> lines;
};

// The base script is decoded first, so boundaries are characters of the
// decoded text.
const std::vector<SplitCase> kSplitCases = {
    {"empty input", "", {}},
    {"LF lines", "a\nb\n", {"a\n", "b\n"}},
    {"CR LF is one boundary", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
    {"LF CR is two", "a\n\rb", {"a\n", "\r", "b"}},
    {"lone CR", "a\rb", {"a\r", "b"}},
    {"last line without terminator", "a\nb", {"a\n", "b"}},
    {"VT and FF", "a\vb\fc", {"a\v", "b\f", "c"}},
    {"file, group and record separators", "a\x1c" "b\x1d" "c\x1e" "d", {"a\x1c", "b\x1d", "c\x1e", "d"}},
    {"unit separator is no boundary", "a\x1f" "b", {"a\x1f" "b"}},
    {"U+0085", "a\xC2\x85" "b", {"a\xC2\x85", "b"}},
    {"lone byte 85 is dropped, no boundary", "a\x85" "b", {"ab"}},
    {"U+2028 and U+2029", "a\xE2\x80\xA8" "b\xE2\x80\xA9", {"a\xE2\x80\xA8", "b\xE2\x80\xA9"}},
    {"BOM stays on the first line", "\xEF\xBB\xBFParam(\"a\", 1)\n", {"\xEF\xBB\xBFParam(\"a\", 1)\n"}},
    {"empty lines", "\n\n", {"\n", "\n"}},
    {"broken sequence before a terminator", "a\xE2\n", {"a\n"}},
};

TEST(SplitBaseScript, EndsLinesAtTheTenTerminators) {
  for (const SplitCase& c : kSplitCases) {
    const std::string text = decode_utf8_lossy(c.bytes);
    const ScriptLines lines = split_base_script(text);
    EXPECT_EQ(lines, c.lines) << c.name;
    std::string joined;
    for (const std::string& line : lines) joined += line;
    EXPECT_EQ(joined, text) << c.name << ": joining the lines gives back the text";
  }
}

}  // namespace
