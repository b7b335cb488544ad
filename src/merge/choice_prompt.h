// The numbered question that settles a conflict, and the dialogue around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a reply to the choice prompt reads.
enum class ReplyVerdict {
  not_a_number,  // not a whole number at all: asked again
  out_of_range,  // a whole number, but not 1 to the option count: asked again
  chosen,        // an option number
};

struct ReplyOutcome {
  ReplyVerdict verdict = ReplyVerdict::not_a_number;
  std::size_t choice = 0;  // the option number when chosen
};

// Reads `reply` (the line typed, without terminator) as an answer to a question with
// `count` options. A whole number is optional whitespace, at most one ASCII
// sign, decimal digits of any script with single underscores between
// digits, and optional whitespace; numbers of any length are judged
// without overflow.
ReplyOutcome judge_reply(std::string_view reply, std::size_t count);

// Asks until the user types a number from 1 to `count`, confirms it and
// returns it. End of input (EndOfInput) and Ctrl+C pass through.
std::size_t prompt_for_choice(std::size_t count);

// The dialogue of one conflict: prints an empty line and `heading` (one
// line), then each of `options` on a line of its own as "  {number}. {option}",
// numbered from 1, and asks with prompt_for_choice(). Returns the position in
// `options` (from 0) of the one chosen. End of input and Ctrl+C pass through.
std::size_t ask_conflict_dialogue(std::string_view heading, const std::vector<std::string>& options);
