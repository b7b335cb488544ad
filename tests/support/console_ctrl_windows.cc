#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/console_ctrl.h"
#include "support/owned_handle.h"

// raise(SIGINT) would only reach a C runtime signal handler (and by default
// ends the process with status 3), not handlers installed with
// SetConsoleCtrlHandler. A console delivers Ctrl+C by starting kernelbase's
// CtrlRoutine on a new thread of the process, which calls every handler in
// turn; doing the same, and waiting for that thread, is the real event, and
// it needs no console, which a test run under ctest does not have.
void press_ctrl_c() {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
  if (!routine) throw std::runtime_error("cannot press Ctrl+C: kernelbase.dll has no CtrlRoutine");
  const OwnedHandle thread(
      ::CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(static_cast<ULONG_PTR>(CTRL_C_EVENT)), 0, nullptr));
  if (!thread.handle) {
    throw std::runtime_error("cannot press Ctrl+C: no thread for CtrlRoutine, error " +
                             std::to_string(::GetLastError()));
  }
  ::WaitForSingleObject(thread.handle, INFINITE);
}
