#include "merge/choice_prompt.h"

#include <array>
#include <optional>
#include <string>

#include "common/console.h"
#include "common/utf8.h"
#include "merge/param_line.h"

namespace {

// The zero of every run of decimal digits (general category Nd) in Unicode
// 14.0; each run holds the ten digits 0 to 9 in order.
constexpr std::array<char32_t, 66> DIGIT_ZEROS = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,  0x0C66,
    0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
    0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
    0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
    0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60,
    0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};

// The value of a decimal digit, or nothing for any other character.
std::optional<unsigned> digit_value(char32_t cp) {
  for (char32_t zero : DIGIT_ZEROS) {
    if (cp >= zero && cp < zero + 10) return static_cast<unsigned>(cp - zero);
  }
  return std::nullopt;
}

// The whitespace allowed around a reply: the script's whitespace except the
// information separators U+001C to U+001F, which a console never types as
// spacing.
bool is_reply_whitespace(char32_t cp) { return is_script_whitespace(cp) && !(cp >= 0x1C && cp <= 0x1F); }

// The reply as code points.
std::u32string code_points(std::string_view text) {
  std::u32string cps;
  for (std::size_t pos = 0; pos < text.size();) cps += next_code_point(text, pos);
  return cps;
}

// The value of a digit string, saturating: anything above `limit` counts
// as limit + 1, so no length of reply can overflow.
struct Number {
  bool negative = false;
  std::size_t value = 0;
  bool beyond_limit = false;
};

void add_digit(Number& number, unsigned digit, std::size_t limit) {
  if (number.beyond_limit) return;
  if (number.value > limit / 10 || digit > limit - number.value * 10) {
    number.beyond_limit = true;
    return;
  }
  number.value = number.value * 10 + digit;
}

// Reads sign and digits of `cps` between `begin` and `end`; nothing when
// they are not a well-formed number.
std::optional<Number> read_number(const std::u32string& cps, std::size_t begin, std::size_t end, std::size_t limit) {
  Number number;
  if (begin < end && (cps[begin] == U'+' || cps[begin] == U'-')) number.negative = cps[begin++] == U'-';
  if (begin == end) return std::nullopt;
  bool after_digit = false;
  for (std::size_t i = begin; i < end; ++i) {
    if (cps[i] == U'_' && after_digit) {
      after_digit = false;  // the next character must be a digit
      continue;
    }
    const std::optional<unsigned> digit = digit_value(cps[i]);
    if (!digit) return std::nullopt;
    add_digit(number, *digit, limit);
    after_digit = true;
  }
  if (!after_digit) return std::nullopt;
  return number;
}

}  // namespace

ReplyOutcome judge_reply(std::string_view reply, std::size_t count) {
  // The console hands on the bytes as typed; bytes that are no UTF-8 are
  // no digits either.
  if (!is_valid_utf8(reply)) return {ReplyVerdict::not_a_number, 0};
  const std::u32string cps = code_points(reply);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && is_reply_whitespace(cps[begin])) ++begin;
  while (end > begin && is_reply_whitespace(cps[end - 1])) --end;
  const std::optional<Number> number = read_number(cps, begin, end, count);
  if (!number) return {ReplyVerdict::not_a_number, 0};
  if (number->beyond_limit || number->value == 0 || number->negative) return {ReplyVerdict::out_of_range, 0};
  return {ReplyVerdict::chosen, number->value};
}

std::size_t prompt_for_choice(std::size_t count) {
  const std::string prompt = "Enter the number of the desired option (1-" + std::to_string(count) + "): ";
  for (;;) {
    const ReplyOutcome outcome = judge_reply(prompt_line(prompt), count);
    switch (outcome.verdict) {
      case ReplyVerdict::chosen:
        print_line("Option " + std::to_string(outcome.choice) + " selected.");
        return outcome.choice;
      case ReplyVerdict::out_of_range:
        print_line("Error: Invalid number.");
        break;
      case ReplyVerdict::not_a_number:
        print_line("Error: Please enter a number.");
        break;
    }
  }
}

std::size_t ask_conflict_dialogue(std::string_view heading, const std::vector<std::string>& options) {
  print_line("\n" + std::string(heading));
  for (std::size_t i = 0; i < options.size(); ++i) print_line("  " + std::to_string(i + 1) + ". " + options[i]);
  return prompt_for_choice(options.size()) - 1;
}
