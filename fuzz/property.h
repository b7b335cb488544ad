// How a fuzz target reports a property of the code under test that does not
// hold: it says which property and shows the values involved, then aborts,
// so that libFuzzer keeps the input as a finding.
#pragma once

#include <string>
#include <string_view>

// Stops the run with `property` and `detail` on standard error unless
// `holds`.
void require(bool holds, std::string_view property, std::string_view detail = {});

// `bytes` for a message: printable ASCII as it is, every other byte as \xNN,
// in double quotes.
std::string shown(std::string_view bytes);
