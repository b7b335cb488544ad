// Ctrl+C pressed from inside a test.
#pragma once

// Delivers Ctrl+C to this process as the console would; the handler that
// platform::init_console installed has run when this returns.
void press_ctrl_c();
