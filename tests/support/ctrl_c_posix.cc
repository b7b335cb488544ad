#include <csignal>

#include "support/ctrl_c.h"

// raise() runs the handler before it returns.
void press_ctrl_c() { std::raise(SIGINT); }
