/*
 * These tests check that BaseParams finds the same changed parameters as a plain comparison of two
 * whole maps. A copy's change is a key whose last line in the copy differs from its last line in
 * the base, or which the base lacks. Fixed cases hold both ways of computing to a written answer;
 * random edits then hold them to each other. Results are sorted before comparing, so the order in
 * which changes are found does not matter.
 */
#include "merge/base_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base_script.h"
#include "merge/param_line.h"
#include "merge/player_vars_copies.h"

namespace {

using Changes = std::vector<std::pair<std::string, std::string>>;

Changes sorted(Changes changes) {
  std::sort(changes.begin(), changes.end());
  return changes;
}

Changes changed_in(const std::string& base_text, const std::string& copy_text) {
  const ScriptLines base = split_base_script(base_text);
  return sorted(BaseParams(base).changed_in(split_copy_text(copy_text)));
}

// The rule read plainly: every key of the whole copy, by its last line,
// against the whole base's map.
Changes by_whole_maps(const std::string& base_text, const std::string& copy_text) {
  const ParamMap base = parse_params(split_base_script(base_text));
  const std::vector<std::string_view> copy_lines = split_copy_text(copy_text);
  // The copy is split by the copy's own rule and only then parsed as lines. Splitting it like the
  // base would break lines at terminators that a copy keeps inside them.
  const ParamMap copy = parse_params(std::vector<std::string>(copy_lines.begin(), copy_lines.end()));
  Changes changes;
  for (const auto& [key, text] : copy.entries) {
    // Only the copy's keys are visited, so a key that the copy leaves out is never a change. A
    // null result means that the base lacks the key, which always is one.
    const std::string* base_value = find_param(base, key);
    if (!base_value || *base_value != text) changes.emplace_back(key, text);
  }
  return sorted(changes);
}

struct Case {
  const char* name;
  std::string base;
  std::string copy;
  Changes expected;
};

const std::string BASE = "// head\nParam(\"a\", 1);\nParam(\"b\", 2);\nParam(\"c\", 3);\nParam(\"d\", 4);\n";

// In the case that falls back to an earlier line, the base's value of a is its last line, 2. The
// copy drops that line and ends with 1, so a is a change although the copy's line also stands in
// the base.
const std::vector<Case> CASES = {
    {"the same text", BASE, BASE, {}},
    {"one line changed in the middle", BASE,
     "// head\nParam(\"a\", 1);\nParam(\"b\", 7);\nParam(\"c\", 3);\nParam(\"d\", 4);\n",
     {{"b", "Param(\"b\", 7);"}}},
    {"other line ends and whitespace", BASE,
     "// head\r\nParam(\"a\", 1);\r  Param(\"b\", 2);\t\r\nParam(\"c\", 3);\nParam(\"d\", 4);", {}},
    {"a key only the copy has, at its end", BASE, BASE + "Param(\"e\", 5);\n", {{"e", "Param(\"e\", 5);"}}},
    {"lines left out are no change", BASE, "// head\nParam(\"a\", 1);\nParam(\"d\", 4);\n", {}},
    {"an empty copy", BASE, "", {}},
    {"an empty base", "", "Param(\"a\", 1);", {{"a", "Param(\"a\", 1);"}}},
    {"a copy without the base's later line of a key falls back to its earlier one",
     "Param(\"a\", 1);\nParam(\"x\", 0);\nParam(\"a\", 2);\nParam(\"z\", 0);\n",
     "Param(\"a\", 1);\nParam(\"x\", 0);\nParam(\"z\", 0);\n", {{"a", "Param(\"a\", 1);"}}},
    {"a key's last line in the shared end hides the changes before it",
     "Param(\"a\", 1);\nParam(\"x\", 0);\nParam(\"a\", 3);\n",
     "Param(\"a\", 9);\nParam(\"x\", 5);\nParam(\"a\", 3);\n", {{"x", "Param(\"x\", 5);"}}},
    {"a copy that names a key again after the base's last line of it",
     "Param(\"a\", 1);\nParam(\"b\", 2);\n", "Param(\"a\", 1);\nParam(\"b\", 2);\nParam(\"a\", 1);\nParam(\"a\", 6);\n",
     {{"a", "Param(\"a\", 6);"}}},
    {"repeated lines at start and end overlap",
     "Param(\"a\", 1);\nParam(\"a\", 1);\n", "Param(\"a\", 1);\n", {}},
    {"a changed line moved to the end", BASE,
     "// head\nParam(\"a\", 1);\nParam(\"c\", 3);\nParam(\"d\", 4);\nParam(\"b\", 8);\n", {{"b", "Param(\"b\", 8);"}}},
    // Base lines end at seven more terminators than a copy's: the same text
    // holds two keys in the base and one long line in the copy.
    {"a base with a vertical tab is compared whole", "Param(\"a\", 1);\vParam(\"b\", 2);\n",
     "Param(\"a\", 1);\vParam(\"b\", 2);\n", {{"a", "Param(\"a\", 1);\vParam(\"b\", 2);"}}},
    {"a base with a next-line character is compared whole", "Param(\"a\", 1);\u0085Param(\"b\", 2);",
     "Param(\"a\", 1);\u0085Param(\"b\", 2);", {{"a", "Param(\"a\", 1);\u0085Param(\"b\", 2);"}}},
};

TEST(BaseParams, FindsWhatTheWholeMapsDiffer) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changed_in(c.base, c.copy), sorted(c.expected));
    // The plain rule is checked against the same answers, because the random test below relies on
    // it as its reference.
    EXPECT_EQ(by_whole_maps(c.base, c.copy), sorted(c.expected));
  }
}

// Copies made from a base of repeated keys by random line edits, against
// the rule read plainly. Lines end at terminators of both rules, so that a
// copy's line may hold several of the base's.
TEST(BaseParams, RandomEditsAgreeWithTheWholeMaps) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(18);
  const auto line = [&random] {
    // Twelve keys and three values over at most 29 lines make repeated keys and equal lines
    // frequent, which is where comparing only part of the texts could go wrong.
    const int key = static_cast<int>(random() % 12), value = static_cast<int>(random() % 3);
    if (random() % 8 == 0) return std::string("// note ") + std::to_string(value);
    return "Param(\"k" + std::to_string(key) + "\", " + std::to_string(value) + ");";
  };
  // The empty end joins a line to the next one. Ends are drawn anew for the base and the copy, so
  // even an unedited line may end differently in the two.
  const char* ends[] = {"\n", "\r\n", "\r", "\n", "\v", "\u0085", "\u2028", ""};
  const auto end = [&] { return ends[random() % std::size(ends)]; };
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::string> lines(random() % 30);
    for (std::string& text : lines) text = line();
    std::string base, copy;
    for (const std::string& text : lines) base += text + end();
    std::vector<std::string> edited = lines;
    for (int edit = static_cast<int>(random() % 4); edit > 0; --edit) {
      // The position may equal the size. An insert then appends, while the erase and replace cases
      // check for it and do nothing.
      const std::size_t at = edited.empty() ? 0 : random() % (edited.size() + 1);
      switch (random() % 3) {
        case 0: edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), line()); break;
        case 1: if (at < edited.size()) edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: if (at < edited.size()) edited[at] = line(); break;
      }
    }
    for (const std::string& text : edited) copy += text + end();
    SCOPED_TRACE("base:\n" + base + "copy:\n" + copy);
    // ASSERT stops at the first round that disagrees, and the trace above prints both of its
    // texts.
    ASSERT_EQ(changed_in(base, copy), by_whole_maps(base, copy));
  }
}

}  // namespace
