// How a fuzz target reports a property of the code under test that does not
// hold: it says which property and shows the values involved, then aborts,
// so that libFuzzer keeps the input as a finding.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

// Stops the run with `property` and `detail` on standard error.
[[noreturn]] void property_failed(std::string_view property, std::string_view detail);

// Stops the run unless `holds`.
inline void require(bool holds, std::string_view property) {
  if (!holds) property_failed(property, {});
}

// The same, showing `detail()`, which is only called when the property
// fails: the values shown can be as large as the input, and most checks
// run once per line or per member.
template <std::invocable Detail>
void require(bool holds, std::string_view property, Detail&& detail) {
  if (!holds) property_failed(property, detail());
}

// `bytes` for a message: printable ASCII as it is, every other byte as \xNN,
// in double quotes.
std::string shown(std::string_view bytes);
