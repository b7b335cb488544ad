// Ctrl+C for tests that check how the program's own code stops on it.
#pragma once

// Delivers Ctrl+C to this process as the console would, and returns once the
// program's handler has seen it (SIGINT on Linux, CTRL_C_EVENT on Windows).
void press_ctrl_c();

#ifdef _WIN32
// The same for another process, given a handle to it with the right to
// create threads in it (as CreateProcess returns).
void press_ctrl_c_in(void* process);
#endif
