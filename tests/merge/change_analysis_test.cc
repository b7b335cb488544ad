/*
 * Writes player-variables copies into a temporary working folder, runs the analysis over them
 * against a base script given as text, and compares both the returned changes and the exact
 * console text. A ScriptedConsole has to be alive before the analysis starts, because it supplies
 * the replies and records the output for as long as it exists. Copies are met in the order the
 * system lists the folder, so a test whose outcome depends on that order asks for it after
 * creating its copies and builds its expectations from the answer.
 */
#include "merge/change_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base_script.h"
#include "common/path_text.h"
#include "common/worker_pool.h"
#include "folders.h"
#include "merge/player_vars_copies.h"
#include "merge/scripted_console.h"
#include "support/console_texts.h"
#include "support/in_listing_order.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace {

using namespace texts;

class ChangeAnalysisTest : public ::testing::Test {
 protected:
  // TEMP_DIR is used only after init_folders has been given this test's own root, so the copies of
  // one test are not seen by another.
  void SetUp() override {
    init_folders(root_.path());
    std::filesystem::create_directories(TEMP_DIR);
  }

  // Writes the player-variables copy of mod item `source`.
  static void write_copy(const std::string& source, std::string_view text) {
    // The marker at the end of the name is what makes the analysis pick the file up: source
    // "a.zip" becomes "a.zip.PLAYER_VARS.scr".
    write_file(TEMP_DIR / utf8_path(source + std::string(PLAYER_VARS_MARKER)), text);
  }

  // The sources of the copies in the order the working folder lists them.
  static std::vector<std::string> listed_sources() {
    // Gives the names as the console shows them. The copies must already exist when this is
    // called, since it reads the folder as it stands.
    std::vector<std::string> sources;
    for (const std::string& name : listing_order(TEMP_DIR)) {
      if (name.ends_with(PLAYER_VARS_MARKER)) sources.push_back(source_display_name(name));
    }
    return sources;
  }

  // The pool lives for this one call. Four workers by default means the ordinary tests also run
  // the comparison on several threads, not only the one that varies the number.
  static FinalChanges analyze(std::string_view base_text, std::size_t workers = 4) {
    WorkerPool pool(workers);
    return analyze_and_resolve_player_vars(split_base_script(base_text), pool);
  }

 private:
  TempDir root_;
};

// The first line is no parameter line, so the base holds two keys, "speed" and "jump".
const std::string BASE = "// player settings\nParam(\"speed\", 1.0);\nParam(\"jump\", 2.0);\n";

// The second copy differs only in indentation and line ending, which trimming removes, so both
// offer the same value. One distinct value needs no question, and only the first listed source is
// named.
TEST_F(ChangeAnalysisTest, AgreementIsCreditedToTheFirstListedMod) {
  write_copy("a.zip", "Param(\"speed\", 5.0);\n");
  write_copy("b.zip", "  Param(\"speed\", 5.0);\r\n");
  const std::string first = listed_sources().front();
  ScriptedConsole console;
  const FinalChanges result = analyze(BASE);
  EXPECT_EQ(console.out, STEP2 + applied("speed", first));
  EXPECT_EQ(result, (FinalChanges{{"speed", "Param(\"speed\", 5.0);"}}));
}

TEST_F(ChangeAnalysisTest, ConflictOffersEachDistinctValueOnceInFirstMetOrder) {
  // The names are created empty first, because which content belongs to which copy can be decided
  // only once the listing order is known.
  for (const char* source : {"a.zip", "b.zip", "c.zip"}) write_copy(source, "");
  // The listing order is the system's; the first and third listed agree.
  const std::vector<std::string> sources = listed_sources();
  // The indexes below reach up to 2, so a wrong count has to stop the test here.
  ASSERT_EQ(sources.size(), 3u);
  write_copy(sources[0], "Param(\"speed\", 5.0);\n");
  write_copy(sources[1], "Param(\"speed\", 6.0);\n");
  write_copy(sources[2], "Param(\"speed\", 5.0);\n");
  ScriptedConsole console({"2"});
  const FinalChanges result = analyze(BASE);
  // The third source appears nowhere: its 5.0 is already option 1, credited to the source listed
  // first. Reply "2" then picks 6.0.
  EXPECT_EQ(console.out, STEP2 + parameter_conflict("speed") +
                             parameter_option(1, "Param(\"speed\", 5.0);", sources[0]) +
                             parameter_option(2, "Param(\"speed\", 6.0);", sources[1]) + prompt(2) + selected(2));
  EXPECT_EQ(result, (FinalChanges{{"speed", "Param(\"speed\", 6.0);"}}));
}

// A value equal to the base is no candidate, so 3.0 stands alone and is applied without a
// question, even though the two mods disagree.
TEST_F(ChangeAnalysisTest, ModKeepingTheBaseValueOffersNoOption) {
  write_copy("keeps.zip", "Param(\"speed\", 1.0);\n");
  write_copy("changes.zip", "Param(\"speed\", 3.0);\n");
  ScriptedConsole console;
  const FinalChanges result = analyze(BASE);
  EXPECT_EQ(console.out, STEP2 + applied("speed", "changes.zip"));
  EXPECT_EQ(result, (FinalChanges{{"speed", "Param(\"speed\", 3.0);"}}));
}

TEST_F(ChangeAnalysisTest, KeyAbsentFromTheBaseIsAChange) {
  write_copy("one.pak", "Param(\"fly\", 1);\n");
  write_copy("two.pak", "Param(\"fly\", 2);\n");
  const std::vector<std::string> sources = listed_sources();
  // Lines the values up with the listing, so that values[0] is the line written by sources[0]
  // whichever copy the system lists first.
  const std::vector<std::string> values =
      in_listing_order(sources, {{"one.pak", "Param(\"fly\", 1);"}, {"two.pak", "Param(\"fly\", 2);"}});
  ScriptedConsole console({"1"});
  const FinalChanges result = analyze(BASE);
  EXPECT_EQ(console.out, STEP2 + parameter_conflict("fly") + parameter_option(1, values[0], sources[0]) +
                             parameter_option(2, values[1], sources[1]) + prompt(2) + selected(1));
  EXPECT_EQ(result, (FinalChanges{{"fly", values[0]}}));
}

TEST_F(ChangeAnalysisTest, OnlyTheTrimmedLineCounts) {
  const std::string base =
      "Param(\"k1\", 1);\nParam(\"k2\", 1);\nParam(\"k3\", 1);\nParam(\"k4\", 1);\nParam(\"k5\", 1);\n"
      "Param(\"k6\", 1);\n";
  // Trimming makes k1, k2 and k3 equal to their base lines. For k4 and k5 the difference lies
  // inside the trimmed line, so they count as changes and keep their text as written.
  write_copy("m.scr",
             "\t\tParam(\"k1\", 1);\n"       // indentation
             "Param(\"k2\", 1);   \t\n"      // trailing whitespace
             "Param(\"k3\", 1);\r\n"         // CR LF
             "Param(\"k4\",  1);\n"          // inner space
             "Param(\"k5\", 1); // tuned\n"  // trailing comment
             "param(\"k6\", 9);\n");          // not a parameter line: no removal, no change
  ScriptedConsole console;
  const FinalChanges result = analyze(base);
  EXPECT_EQ(console.out, STEP2 + applied("k4", "m.scr") + applied("k5", "m.scr"));
  EXPECT_EQ(result, (FinalChanges{{"k4", "Param(\"k4\",  1);"}, {"k5", "Param(\"k5\", 1); // tuned"}}));
}

TEST_F(ChangeAnalysisTest, CopiesSplitAtLineFeedAndCarriageReturnOnly) {
  // A lone CR ends a line; a vertical tab and U+2028 stay inside theirs.
  write_copy("m.scr", "Param(\"a\", 2);\rParam(\"b\", 2);\vParam(\"c\", 2);\u2028Param(\"d\", 2);");
  ScriptedConsole console;
  const FinalChanges result = analyze("");
  // The second line gives a single change under "b", the first key on it. The text that looks like
  // parameters "c" and "d" stays part of that value.
  EXPECT_EQ(result, (FinalChanges{{"a", "Param(\"a\", 2);"},
                                  {"b", "Param(\"b\", 2);\vParam(\"c\", 2);\u2028Param(\"d\", 2);"}}));
  EXPECT_EQ(console.out, STEP2 + applied("a", "m.scr") + applied("b", "m.scr"));
}

// The last line for "k" is 2 in the base and 2 in the copy, so the 3 earlier in the copy has no
// effect.
TEST_F(ChangeAnalysisTest, RepeatedKeysAreComparedByTheirLastLine) {
  const std::string base = "Param(\"k\", 1);\nParam(\"k\", 2);\n";
  write_copy("same.zip", "Param(\"k\", 3);\nParam(\"k\", 2);\n");
  ScriptedConsole console;
  EXPECT_TRUE(analyze(base).empty());
  EXPECT_EQ(console.out, STEP2 + NO_PARAMETER_CHANGE);
}

TEST_F(ChangeAnalysisTest, ByteOrderMarkHidesTheFirstLine) {
  // In the copy the first line is no parameter line, so it changes nothing;
  // in the base the same holds, so the copy's plain line adds the key.
  write_copy("bom.zip", "\xEF\xBB\xBFParam(\"speed\", 9.0);\n");
  write_copy("plain.zip", "Param(\"first\", 1);\n");
  ScriptedConsole console;
  const FinalChanges result = analyze("\xEF\xBB\xBFParam(\"first\", 1);\nParam(\"speed\", 1.0);\n");
  EXPECT_EQ(console.out, STEP2 + applied("first", "plain.zip"));
  EXPECT_EQ(result, (FinalChanges{{"first", "Param(\"first\", 1);"}}));
}

TEST_F(ChangeAnalysisTest, KeysAreSettledInCodePointOrder) {
  write_copy("m.zip",
             "Param(\"b\", 1);\nParam(\"a9\", 1);\nParam(\"\u00E9\", 1);\nParam(\"a10\", 1);\n"
             "Param(\"B\", 1);\nParam(\"a\", 1);\nParam(\"\U0001F600\", 1);\nParam(\"\uFF21\", 1);\n");
  ScriptedConsole console;
  analyze("");
  std::string expected = STEP2;
  // "a10" comes before "a9" because '1' is less than '9'. U+FF21 comes before U+1F600 by code
  // point; comparing UTF-16 units would swap them, since the latter begins with the surrogate
  // D83D.
  for (const char* key : {"B", "a", "a10", "a9", "b", "\u00E9", "\uFF21", "\U0001F600"}) {
    expected += applied(key, "m.zip");
  }
  EXPECT_EQ(console.out, expected);
}

TEST_F(ChangeAnalysisTest, AutomaticLinesAndQuestionsInterleaveByKey) {
  write_copy("x.zip", "Param(\"a\", 1);\nParam(\"b\", 1);\nParam(\"c\", 1);\n");
  write_copy("y.zip", "Param(\"b\", 2);\n");
  const std::vector<std::string> sources = listed_sources();
  const std::vector<std::string> b_values =
      in_listing_order(sources, {{"x.zip", "Param(\"b\", 1);"}, {"y.zip", "Param(\"b\", 2);"}});
  // "9" is outside the two options, so it draws the invalid-number message and a second prompt;
  // "2" then settles "b". The line for "c" is printed only after that.
  ScriptedConsole console({"9", "2"});
  const FinalChanges result = analyze("");
  EXPECT_EQ(console.out, STEP2 + applied("a", "x.zip") + parameter_conflict("b") +
                             parameter_option(1, b_values[0], sources[0]) +
                             parameter_option(2, b_values[1], sources[1]) + prompt(2) + INVALID_NUMBER + prompt(2) +
                             selected(2) + applied("c", "x.zip"));
  EXPECT_EQ(result, (FinalChanges{{"a", "Param(\"a\", 1);"}, {"b", b_values[1]}, {"c", "Param(\"c\", 1);"}}));
}

TEST_F(ChangeAnalysisTest, MarkerIsRemovedWhereverItStands) {
  // Both occurrences go, not just the one at the end, which leaves "twice". In the next name,
  // removing the inner one joins "in" and "side" into "inside".
  write_file(TEMP_DIR / "twice.PLAYER_VARS.scr.PLAYER_VARS.scr", "Param(\"a\", 1);\n");
  write_file(TEMP_DIR / "in.PLAYER_VARS.scrside.PLAYER_VARS.scr", "Param(\"b\", 1);\n");
  write_file(TEMP_DIR / "extra.zip_notes.PLAYER_VARS.scr", "Param(\"c\", 1);\n");
  // Neither of these is a player-variables copy: case counts, and the
  // marker must end the name.
  write_file(TEMP_DIR / "lower.player_vars.scr", "Param(\"d\", 1);\n");
  write_file(TEMP_DIR / "mid.PLAYER_VARS.scr.txt", "Param(\"e\", 1);\n");
  ScriptedConsole console;
  const FinalChanges result = analyze("");
  EXPECT_EQ(console.out, STEP2 + applied("a", "twice") + applied("b", "inside") + applied("c", "extra.zip_notes"));
  // Three changes in all, so "d" and "e" from the two files that are not copies added nothing.
  EXPECT_EQ(result.size(), 3u);
}

TEST_F(ChangeAnalysisTest, IllFormedBytesAreDropped) {
  // FF never occurs in UTF-8, and C3 needs a continuation byte that ")" is not. With both dropped,
  // the key is the base's "k" and the value changes from 1 to 2.
  write_copy("m.zip", "Param(\"k\xFF\", 2\xC3);\n");
  ScriptedConsole console;
  EXPECT_EQ(analyze("Param(\"k\", 1);\n"), (FinalChanges{{"k", "Param(\"k\", 2);"}}));
}

TEST_F(ChangeAnalysisTest, NothingChangedSaysSo) {
  // An empty copy lacks both base keys, and a missing key is not a change.
  write_copy("empty.zip", "");
  write_copy("same.zip", BASE);
  ScriptedConsole console;
  EXPECT_TRUE(analyze(BASE).empty());
  EXPECT_EQ(console.out, STEP2 + NO_PARAMETER_CHANGE);
}

TEST_F(ChangeAnalysisTest, UnreadableCopyFailsNamingIt) {
  const std::filesystem::path copy = TEMP_DIR / "broken.zip.PLAYER_VARS.scr";
  // Both kinds are listed under a copy's name yet cannot be read as a file. The failure has to
  // carry the copy's path so that the user can tell which one it is.
  const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
#ifndef _WIN32  // making a link there needs a privilege
      {"dangling link", [&] { std::filesystem::create_symlink(TEMP_DIR / "missing", copy); }},
#endif
      {"folder", [&] { std::filesystem::create_directory(copy); }},
  };
  for (const auto& [kind, make] : kinds) {
    make();
    ScriptedConsole console;
    try {
      analyze(BASE);
      ADD_FAILURE() << kind << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path_text(copy)), std::string::npos) << kind << ": " << e.what();
    }
    // The step's heading is already out when the failure comes, and nothing about any parameter
    // follows it.
    EXPECT_EQ(console.out, STEP2) << kind;
    // The next kind is made under the same path, so this one has to go first.
    std::filesystem::remove(copy);
  }
}

// The copies are compared on workers; the offers, their order and the first
// failure in the folder's order are those of one thread.
TEST_F(ChangeAnalysisTest, AnyNumberOfWorkersGivesWhatOneGives) {
  // Each mod adds a key of its own, and "jump" equals the base. "speed" cycles through 0.0, 1.0
  // and 2.0; 1.0 is the base value, so 0.0 and 2.0 remain as the two options.
  for (int mod = 0; mod < 40; ++mod) {
    std::string text = "Param(\"own" + std::to_string(mod) + "\", 1);\n";
    text += "Param(\"speed\", " + std::to_string(mod % 3) + ".0);\nParam(\"jump\", 2.0);\n";
    write_copy("mod" + std::to_string(mod) + ".zip", text);
  }
  const auto run = [](std::size_t workers) {
    // Each run needs a fresh console, since the single reply is used up by the one question about
    // "speed".
    ScriptedConsole console({"2"});
    const FinalChanges result = analyze(BASE, workers);
    return std::make_pair(console.out, result);
  };
  const auto one = run(1);
  // Makes sure the runs compared below do contain a conflict; without one they would agree while
  // saying nothing about the order of offers.
  EXPECT_NE(one.first.find(parameter_conflict("speed")), std::string::npos);
  for (const std::size_t workers : {2u, 7u, 64u}) EXPECT_EQ(run(workers), one) << workers << " workers";

  const std::vector<std::string> sources = listed_sources();
  // Two copies are made unreadable, far apart in the list. With several workers the later one may
  // fail first, yet the error must name the earlier one.
  const std::filesystem::path first = TEMP_DIR / utf8_path(sources[5] + std::string(PLAYER_VARS_MARKER));
  const std::filesystem::path second = TEMP_DIR / utf8_path(sources[30] + std::string(PLAYER_VARS_MARKER));
  for (const std::filesystem::path& copy : {first, second}) {
    std::filesystem::remove(copy);
    std::filesystem::create_directory(copy);
  }
  for (const std::size_t workers : {1u, 7u}) {
    ScriptedConsole console;
    try {
      analyze(BASE, workers);
      ADD_FAILURE() << workers << " workers: no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path_text(first)), std::string::npos) << workers << ": " << e.what();
    }
  }
}

TEST_F(ChangeAnalysisTest, EndOfInputAtTheQuestionPropagates) {
  write_copy("a.zip", "Param(\"speed\", 5.0);\n");
  write_copy("b.zip", "Param(\"speed\", 6.0);\n");
  // No replies are given, so the first read meets the end of input. The prompt is written before
  // that read, which is why it is the last thing in the output, and no option is chosen by
  // default.
  ScriptedConsole console;
  EXPECT_THROW(analyze(BASE), EndOfInput);
  EXPECT_TRUE(console.out.ends_with(prompt(2)));
}

}  // namespace
