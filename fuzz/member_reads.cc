/*
 * Judges reads already made: only the stored flag and text of each outcome are compared, and a
 * contradiction stops the run through `require`.
 */
#include "member_reads.h"

namespace {

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // Steps past the inserted text, so a `to` that contains `from`, such as "fuzz-probe~" for
  // "fuzz-probe", is not matched again without end.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

void require_same_outcome(const ReadOutcome& a, const ReadOutcome& b, std::string_view property,
                          std::string_view name) {
  const auto member = [&] { return "member " + shown(name); };
  require(a.ok == b.ok, property, [&] {
    return member() + ": one read " + (a.ok ? "succeeded" : "failed: " + a.bytes_or_error) + ", the other " +
           (b.ok ? "succeeded" : "failed: " + b.bytes_or_error);
  });
  // Two failures agree even when their texts differ.
  if (a.ok) {
    require(a.bytes_or_error == b.bytes_or_error, property, [&] {
      return member() + ": " + std::to_string(a.bytes_or_error.size()) + " bytes against " +
             std::to_string(b.bytes_or_error.size()) + " bytes, or other bytes";
    });
  }
}

void require_found(const MissingMemberText& missing, const ReadOutcome& outcome, std::string_view name) {
  if (outcome.ok) return;
  // Swapping the probe for `name` gives the text expected for an unlisted `name`; other failures
  // pass.
  require(outcome.bytes_or_error != replaced(missing.message, missing.probe, name), "every listed name is found again",
          [&] { return shown(name) + ": " + outcome.bytes_or_error; });
}
