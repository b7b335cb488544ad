/*
 * Turns a pending Ctrl+C request into an exception that unwinds the caller.
 */
#include "common/interrupt.h"

#include "common/platform.h"

void throw_if_interrupted() {
  if (platform::interrupt_requested()) throw Interrupted{};
}
