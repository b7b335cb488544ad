/*
 * Checks, byte for byte, the text that build_merged_script makes from a base script and a set of
 * chosen lines. A table row gives the base, the changes by key and the full expected output; the
 * one test body splits the base with split_base_script, merges and compares. Together the rows fix
 * the rules: untouched lines keep their own terminators, a replaced line ends in LF, the last line
 * with a key is the one replaced, and keys that the base lacks are appended in ascending order.
 */
#include <gtest/gtest.h>

#include "base_script.h"
#include "output/merged_script.h"

namespace {

struct MergeCase {
  const char* name;
  std::string base;  // split as the base script is
  // Pairs a key with the whole line that is to stand for it, written without a terminator; the
  // merge adds the LF.
  FinalChanges changes;
  std::string expected;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in a failure,
// not the raw bytes of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergedScriptTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergedScriptTest, GivesExactBytes) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(build_merged_script(split_base_script(c.base), c.changes), c.expected);
}

const MergeCase MERGE_CASES[] = {
    {"NoChangesKeepsEveryByte",
     "\xEF\xBB\xBF// head\r\nParam(\"A\", 1);\rParam(\"B\", 2);\x0b" "tail",
     {},
     "\xEF\xBB\xBF// head\r\nParam(\"A\", 1);\rParam(\"B\", 2);\x0b" "tail"},
    {"CrlfReplacedLineBecomesLf",
     "// head\r\nParam(\"A\", 1);\r\nParam(\"B\", 2);\r\n",
     {{"A", "Param(\"A\", 5);"}},
     "// head\r\nParam(\"A\", 5);\nParam(\"B\", 2);\r\n"},
    {"MixedTerminatorsOnlyReplacedLinesChange",
     "Param(\"A\", 1);\rParam(\"B\", 2);\u2028Param(\"C\", 3);\x0c" "x\u0085",
     {{"A", "Param(\"A\", 9);"}, {"C", "Param(\"C\", 8);"}},
     "Param(\"A\", 9);\nParam(\"B\", 2);\u2028Param(\"C\", 8);\nx\u0085"},
    {"IndentedLineLosesIndentationAndTrailingText",
     "\t  Param (\"A\", 1); // old\n",
     {{"A", "Param(\"A\", 2);"}},
     "Param(\"A\", 2);\n"},
    {"KeyOnSeveralLinesReplacesOnlyTheLast",
     "Param(\"A\", 1);\nParam(\"B\", 0);\nParam(\"A\", 2);\n",
     {{"A", "Param(\"A\", 3);"}},
     "Param(\"A\", 1);\nParam(\"B\", 0);\nParam(\"A\", 3);\n"},
    {"MissingKeysAppendedInAscendingOrder",
     "Param(\"M\", 1);\n",
     {{"Z", "Param(\"Z\", 1);"}, {"B", "Param(\"B\", 1);"}, {"M", "Param(\"M\", 2);"}},
     "Param(\"M\", 2);\nParam(\"B\", 1);\nParam(\"Z\", 1);\n"},
    {"KeysCompareCaseSensitively",
     "Param(\"a\", 1);\n",
     {{"A", "Param(\"A\", 2);"}},
     "Param(\"a\", 1);\nParam(\"A\", 2);\n"},
    {"EmptyBaseTakesOnlyTheChosenLines",
     "",
     {{"B", "Param(\"B\", 2);"}, {"A", "Param(\"A\", 1);"}},
     "Param(\"A\", 1);\nParam(\"B\", 2);\n"},
    {"EmptyBaseNoChangesIsEmpty", "", {}, ""},
    {"LastLineWithoutTerminatorGetsLfBeforeAppendedLines",
     "Param(\"A\", 1);\r\n// end",
     {{"B", "Param(\"B\", 2);"}},
     "Param(\"A\", 1);\r\n// end\nParam(\"B\", 2);\n"},
    {"LastLineWithoutTerminatorStaysWhenNothingIsAppended",
     "Param(\"A\", 1);\r\n// end",
     {{"A", "Param(\"A\", 2);"}},
     "Param(\"A\", 2);\n// end"},
    {"ReplacedLastLineWithoutTerminatorEndsInLf",
     "// head\nParam(\"A\", 1);",
     {{"A", "Param(\"A\", 2);"}, {"B", "Param(\"B\", 3);"}},
     "// head\nParam(\"A\", 2);\nParam(\"B\", 3);\n"},
    {"NotParameterLinesAreNeverReplaced",
     "// Param(\"A\", 1);\nparam(\"A\", 1);\n\xEF\xBB\xBFParam(\"A\", 1);\n",
     {{"A", "Param(\"A\", 2);"}},
     "// Param(\"A\", 1);\nparam(\"A\", 1);\n\xEF\xBB\xBFParam(\"A\", 1);\nParam(\"A\", 2);\n"},
};

// The names become part of the test names, so they must be unique and hold nothing but letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MergedScriptTest, testing::ValuesIn(MERGE_CASES),
                         [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

}  // namespace
