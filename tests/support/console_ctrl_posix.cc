#include <csignal>

#include "support/console_ctrl.h"

// raise runs the handler before it returns.
void press_ctrl_c() { std::raise(SIGINT); }
