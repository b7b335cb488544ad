#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/ctrl_c.h"
#include "support/owned_handle.h"

namespace {

// A handler that does not return cannot hold the test up longer than this.
constexpr DWORD HANDLER_WAIT_MS = 10000;

LPTHREAD_START_ROUTINE ctrl_routine() {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernelbase.dll"), "CtrlRoutine")));
  if (!routine) throw std::runtime_error("cannot press Ctrl+C: kernelbase.dll has no CtrlRoutine");
  return routine;
}

}  // namespace

// A console delivers Ctrl+C by starting kernelbase's CtrlRoutine on a new
// thread of the process, which calls every SetConsoleCtrlHandler handler in
// turn (the C runtime's SIGINT emulation among them). Doing the same is the
// real event, and it needs no console, which a test run under ctest does not
// have; GenerateConsoleCtrlEvent does. kernelbase lies at the same address in
// every process, so the routine found here is the child's one too.
void press_ctrl_c_in(void* process) {
  const OwnedHandle thread(::CreateRemoteThread(static_cast<HANDLE>(process), nullptr, 0, ctrl_routine(),
                                                reinterpret_cast<void*>(static_cast<ULONG_PTR>(CTRL_C_EVENT)), 0,
                                                nullptr));
  if (!thread.handle) {
    throw std::runtime_error("cannot press Ctrl+C: no thread for CtrlRoutine, error " +
                             std::to_string(::GetLastError()));
  }
  ::WaitForSingleObject(thread.handle, HANDLER_WAIT_MS);
}

// raise(SIGINT) would reach only a C runtime signal handler (and without one
// it ends the process with status 3), not SetConsoleCtrlHandler handlers.
void press_ctrl_c() { press_ctrl_c_in(::GetCurrentProcess()); }
