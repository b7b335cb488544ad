// The reply judgement. The first two input bytes choose the option count,
// the rest is the reply. A choice always lies within 1 to the count; an
// ASCII reply is judged as a reading of the reply rule written here
// judges it; digits of another script and other whitespace judge like the
// ASCII ones; whether a reply is a number does not depend on the count;
// and a chosen number is chosen again when typed plainly or when it is the
// count itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "merge/choice_prompt.h"
#include "property.h"
#include "reference_utf8.h"

namespace {

constexpr std::size_t MOST = std::numeric_limits<std::size_t>::max();

std::string outcome_text(const ReplyOutcome& outcome) {
  switch (outcome.verdict) {
    case ReplyVerdict::chosen:
      return "chosen " + std::to_string(outcome.choice);
    case ReplyVerdict::out_of_range:
      return "out of range";
    case ReplyVerdict::not_a_number:
      return "not a number";
  }
  return "?";
}

bool same(const ReplyOutcome& a, const ReplyOutcome& b) {
  return a.verdict == b.verdict && (a.verdict != ReplyVerdict::chosen || a.choice == b.choice);
}

void require_same(const ReplyOutcome& got, const ReplyOutcome& expected, std::string_view property,
                  std::string_view reply, std::size_t count) {
  require(same(got, expected), property, [&] {
    return shown(reply) + " with " + std::to_string(count) + " options: " + outcome_text(got) + ", expected " +
           outcome_text(expected);
  });
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of an ASCII number (sign, digits, single underscores between
// digits, nothing else), underscores left out; nothing for any other text.
std::optional<std::string> ascii_digits(std::string_view number) {
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
  if (number.empty() || !is_ascii_digit(number.front()) || !is_ascii_digit(number.back())) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < number.size(); ++i) {
    if (number[i] == '_' && is_ascii_digit(number[i - 1]) && is_ascii_digit(number[i + 1])) continue;
    if (!is_ascii_digit(number[i])) return std::nullopt;
    digits += number[i];
  }
  return digits;
}

// How the reply rule judges an ASCII reply.
ReplyOutcome expected_ascii_outcome(std::string_view reply, std::size_t count) {
  while (!reply.empty() && is_ascii_space(reply.front())) reply.remove_prefix(1);
  while (!reply.empty() && is_ascii_space(reply.back())) reply.remove_suffix(1);
  const std::optional<std::string> digits = ascii_digits(reply);
  if (!digits) return {ReplyVerdict::not_a_number, 0};
  const std::string value = digits->substr(std::min(digits->find_first_not_of('0'), digits->size()));
  const std::string limit = std::to_string(count);
  const bool in_range = !value.empty() && reply[0] != '-' &&
                        (value.size() < limit.size() || (value.size() == limit.size() && value <= limit));
  if (!in_range) return {ReplyVerdict::out_of_range, 0};
  return {ReplyVerdict::chosen, std::stoull(value)};
}

// `reply` with each ASCII digit and space put as another character.
std::string translated(std::string_view reply, char32_t digit_zero, char32_t space) {
  std::u32string cps = reference_code_points(reply);
  for (char32_t& cp : cps) {
    if (cp >= U'0' && cp <= U'9') cp = digit_zero + (cp - U'0');
    if (cp == U' ') cp = space;
  }
  return reference_encode(cps);
}

void check_choice(std::string_view reply, std::size_t count, const ReplyOutcome& outcome) {
  if (outcome.verdict != ReplyVerdict::chosen) return;
  const std::size_t n = outcome.choice;
  require(n >= 1 && n <= count, "a reply's choice lies within its range",
          [&] { return shown(reply) + " chose " + std::to_string(n) + " of " + std::to_string(count); });
  require_same(judge_reply(std::to_string(n), count), outcome, "the plain number chooses the same", reply, count);
  require_same(judge_reply(reply, n), outcome, "a choice is within range when it is the count", reply, n);
  if (n > 1) {
    require_same(judge_reply(reply, n - 1), {ReplyVerdict::out_of_range, 0}, "a choice above the count is out of range",
                 reply, n - 1);
  }
}

void check_reply(std::string_view reply, std::size_t count) {
  const ReplyOutcome outcome = judge_reply(reply, count);
  if (!reference_is_utf8(reply)) {
    require_same(outcome, {ReplyVerdict::not_a_number, 0}, "bytes that are no UTF-8 are no number", reply, count);
    return;
  }
  check_choice(reply, count, outcome);
  const bool ascii =
      std::all_of(reply.begin(), reply.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) require_same(outcome, expected_ascii_outcome(reply, count), "the reply rule", reply, count);
  const bool number = outcome.verdict != ReplyVerdict::not_a_number;
  require((judge_reply(reply, 1).verdict != ReplyVerdict::not_a_number) == number &&
              (judge_reply(reply, MOST).verdict != ReplyVerdict::not_a_number) == number,
          "whether a reply is a number does not depend on the count", [&] { return shown(reply); });
  require_same(judge_reply(translated(reply, U'\u0660', U'\u3000'), count), outcome,
               "Arabic-Indic digits and ideographic spaces judge like ASCII ones", reply, count);
  require_same(judge_reply(translated(reply, U'\uFF10', U'\u00A0'), count), outcome,
               "fullwidth digits and no-break spaces judge like ASCII ones", reply, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Mostly small counts, where choices fall in range; 0xFF first: counts
  // just below the largest, where the value must not overflow.
  const std::size_t count = data[0] == 0xFF ? MOST - data[1] : 1 + data[0] + 256u * data[1];
  check_reply(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), count);
  return 0;
}
