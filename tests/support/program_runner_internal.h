// What the platform halves of run_program share.
#pragma once

#include <chrono>

// Waiting for a text that does not come would leave the program blocked on
// its input for ever; after this long without output the runner gives up
// waiting and feeds the input.
constexpr auto OUTPUT_SILENCE_LIMIT = std::chrono::seconds(20);
