/*
 * Tests the reply rule at three levels: judge_reply alone against a table, prompt_for_choice in
 * its ask-again loop, and ask_conflict_dialogue, which prints the options before it asks. The last
 * two talk to the console, so their tests first build a ScriptedConsole, which hands out the
 * scripted replies in order and gathers the output in out. Users count options from 1, and so does
 * prompt_for_choice, while ask_conflict_dialogue returns an index from 0.
 */
#include "merge/choice_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "merge/scripted_console.h"
#include "support/console_texts.h"

namespace {

using namespace texts;

const std::string PROMPT3 = prompt(3);

struct ReplyCase {
  const char* name;
  std::string reply;
  // Number of options on offer. Valid choices run from 1 to count inclusive, so with 3 options "0"
  // and "4" are both out of range.
  std::size_t count;
  ReplyVerdict verdict;
  // Stays 0 in rows that expect a refusal; the test compares it only when the verdict is chosen.
  std::size_t choice = 0;
};

const std::vector<ReplyCase> REPLY_CASES = {
    {"plain", "2", 3, ReplyVerdict::chosen, 2},
    {"spaces around", "  2  ", 3, ReplyVerdict::chosen, 2},
    {"tabs around", "\t2\t", 3, ReplyVerdict::chosen, 2},
    {"plus and leading zero", "+02", 3, ReplyVerdict::chosen, 2},
    {"many leading zeros", "0000000000000000000000003", 3, ReplyVerdict::chosen, 3},
    {"zero", "0", 3, ReplyVerdict::out_of_range},
    {"minus zero", "-0", 3, ReplyVerdict::out_of_range},
    {"negative", "-1", 3, ReplyVerdict::out_of_range},
    {"count plus one", "4", 3, ReplyVerdict::out_of_range},
    {"twenty digits", "12345678901234567890", 3, ReplyVerdict::out_of_range},
    {"beyond 64 bits", "99999999999999999999999999999999", 3, ReplyVerdict::out_of_range},
    {"empty", "", 3, ReplyVerdict::not_a_number},
    {"whitespace only", " \t ", 3, ReplyVerdict::not_a_number},
    {"word", "two", 3, ReplyVerdict::not_a_number},
    {"decimal fraction", "2.0", 3, ReplyVerdict::not_a_number},
    {"hexadecimal", "0x2", 3, ReplyVerdict::not_a_number},
    {"exponent", "1e0", 3, ReplyVerdict::not_a_number},
    {"inner space", "1 0", 10, ReplyVerdict::not_a_number},
    {"underscore between digits", "1_0", 10, ReplyVerdict::chosen, 10},
    {"two underscores", "1__0", 10, ReplyVerdict::not_a_number},
    {"leading underscore", "_1", 3, ReplyVerdict::not_a_number},
    {"trailing underscore", "1_", 3, ReplyVerdict::not_a_number},
    {"underscore after sign", "+_1", 3, ReplyVerdict::not_a_number},
    {"space after sign", "+ 1", 3, ReplyVerdict::not_a_number},
    {"two signs", "+-1", 3, ReplyVerdict::not_a_number},
    {"sign alone", "-", 3, ReplyVerdict::not_a_number},
    {"Arabic-Indic one", "\u0661", 3, ReplyVerdict::chosen, 1},
    {"fullwidth one", "\uFF11", 3, ReplyVerdict::chosen, 1},
    {"ASCII one and Arabic-Indic two", "1\u0662", 20, ReplyVerdict::chosen, 12},
    {"Devanagari with underscore", "\u0967_\u0966", 10, ReplyVerdict::chosen, 10},
    {"mathematical bold digit", "\U0001D7CF", 3, ReplyVerdict::chosen, 1},
    {"superscript two", "\u00B2", 3, ReplyVerdict::not_a_number},
    {"circled one", "\u2460", 3, ReplyVerdict::not_a_number},
    {"Roman numeral one", "\u2160", 3, ReplyVerdict::not_a_number},
    {"ideographic one", "\u4E00", 3, ReplyVerdict::not_a_number},
    {"no-break space before", "\u00A02", 3, ReplyVerdict::chosen, 2},
    {"ideographic space before", "\u30002", 3, ReplyVerdict::chosen, 2},
    {"information separator before", "\x1C" "2", 3, ReplyVerdict::not_a_number},
    {"byte-order mark before", "\uFEFF2", 3, ReplyVerdict::not_a_number},
    {"zero-width space after", "2\u200B", 3, ReplyVerdict::not_a_number},
    {"U+2212 minus sign", "\u22121", 3, ReplyVerdict::not_a_number},
    {"fullwidth plus sign", "\uFF0B1", 3, ReplyVerdict::not_a_number},
    {"ill-formed byte", "2\xFF", 3, ReplyVerdict::not_a_number},
    {"truncated sequence at the end", "2\xE0", 3, ReplyVerdict::not_a_number},
    {"largest of a huge count", "18446744073709551615", static_cast<std::size_t>(-1), ReplyVerdict::chosen,
     static_cast<std::size_t>(-1)},
};

TEST(JudgeReply, FollowsTheReplyRule) {
  for (const ReplyCase& c : REPLY_CASES) {
    const ReplyOutcome outcome = judge_reply(c.reply, c.count);
    // EXPECT lets the loop go on after a mismatch, so one run reports every failing row, told
    // apart by name.
    EXPECT_EQ(outcome.verdict, c.verdict) << c.name;
    if (c.verdict == ReplyVerdict::chosen) {
      EXPECT_EQ(outcome.choice, c.choice) << c.name;
    }
  }
}

TEST(PromptForChoice, AsksAgainUntilTheReplyIsAnOption) {
  // Eight refused replies, then one accepted. Each refusal costs one message and a new prompt, so
  // the prompt appears nine times, and "+02" ends the loop with 2.
  ScriptedConsole console({"", "two", "2.0", "0", "-1", "4", "12345678901234567890", "\x1C" "1", "+02"});
  EXPECT_EQ(prompt_for_choice(3), 2u);
  const std::string expected = PROMPT3 + NOT_A_NUMBER + PROMPT3 + NOT_A_NUMBER + PROMPT3 + NOT_A_NUMBER + PROMPT3 +
                               INVALID_NUMBER + PROMPT3 + INVALID_NUMBER + PROMPT3 + INVALID_NUMBER + PROMPT3 +
                               INVALID_NUMBER + PROMPT3 + NOT_A_NUMBER + PROMPT3 + selected(2);
  EXPECT_EQ(console.out, expected);
  // An empty script proves that all nine replies were consumed, one per question.
  EXPECT_TRUE(console.replies.empty());
}

TEST(PromptForChoice, ConfirmsTheValueInAsciiDigits) {
  struct Confirmation {
    std::string reply;
    std::size_t count;
    std::size_t shown;  // the number the confirmation shows
  };
  const std::vector<Confirmation> cases = {
      {"\u0661", 3, 1},
      {"\uFF11", 3, 1},
      {" +0_1\u0662 ", 12, 12},
      {"1_0", 10, 10},
  };
  for (const Confirmation& c : cases) {
    // A new console for each case, so that out starts empty and holds one dialogue.
    ScriptedConsole console({c.reply});
    const std::size_t choice = prompt_for_choice(c.count);
    EXPECT_EQ(console.out, prompt(c.count) + selected(c.shown)) << c.reply;
    EXPECT_EQ(choice, c.shown) << c.reply;
  }
}

TEST(PromptForChoice, EndOfInputPropagates) {
  // The script runs out after one refused reply. The second prompt is written before the read that
  // fails, so the expected output ends with a prompt and no confirmation.
  ScriptedConsole console({"x"});
  EXPECT_THROW(prompt_for_choice(2), EndOfInput);
  EXPECT_EQ(console.out, prompt(2) + NOT_A_NUMBER + prompt(2));
}

TEST(AskConflictDialogue, PrintsHeadingAndNumberedOptionsThenAsks) {
  ScriptedConsole console({"x", "2"});
  // Reply 2 names the second option as displayed; the result is its position in the vector, 2 - 1
  // = 1.
  EXPECT_EQ(ask_conflict_dialogue("[CONFLICT] Pick one:", {"'a' (from m1)", "'b' (from m2)", "'c' (from m3)"}), 1u);
  // The refused "x" brings back the prompt only; heading and options are printed once.
  EXPECT_EQ(console.out, "\n[CONFLICT] Pick one:\n  1. 'a' (from m1)\n  2. 'b' (from m2)\n  3. 'c' (from m3)\n" +
                             PROMPT3 + NOT_A_NUMBER + PROMPT3 + selected(2));
}

TEST(AskConflictDialogue, NumbersPastNineWithoutPadding) {
  ScriptedConsole console({"10"});
  // Ten options are the shortest list with a two-digit number. Both "  9. i" and "  10. j" keep
  // the same two-space indent, so the dots do not line up.
  const std::vector<std::string> options = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  EXPECT_EQ(ask_conflict_dialogue("Ten:", options), 9u);
  EXPECT_TRUE(console.out.starts_with("\nTen:\n  1. a\n  2. b\n")) << console.out;
  EXPECT_TRUE(console.out.ends_with("\n  9. i\n  10. j\n" + prompt(10) + selected(10))) << console.out;
}

TEST(AskConflictDialogue, EndOfInputPropagatesAfterTheDialogue) {
  // With no replies the very first read meets end of input, yet the heading, options and prompt
  // are already out.
  ScriptedConsole console;
  EXPECT_THROW(ask_conflict_dialogue("Two:", {"a", "b"}), EndOfInput);
  EXPECT_EQ(console.out, "\nTwo:\n  1. a\n  2. b\n" + prompt(2));
}

}  // namespace
