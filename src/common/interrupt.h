// The orderly stop after Ctrl+C.
#pragma once

#include <chrono>

// Thrown where the program notices Ctrl+C. It is deliberately not a
// std::exception: the handlers for failures (per mod item, around the run)
// catch std::exception and so let it pass to main, which cleans up and exits.
struct Interrupted {};

// Throws Interrupted if the user has pressed Ctrl+C. Long loops (copying
// archive members, writing the container) call it between pieces of work.
void throw_if_interrupted();

// How long a wait goes without looking for Ctrl+C (or for what it ends on
// Ctrl+C), so that a stop comes within this time wherever the program waits.
inline constexpr std::chrono::milliseconds INTERRUPT_CHECK_INTERVAL{50};
