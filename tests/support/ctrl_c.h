// Ctrl+C pressed from inside a test.
#pragma once

// Delivers Ctrl+C to this process as the console would; the handler that
// platform::init_console installed has run when this returns.
void press_ctrl_c();

#ifdef _WIN32
// The same for another process, given a handle to it with the right to
// create threads in it (as CreateProcess returns).
void press_ctrl_c_in(void* process);
#endif
