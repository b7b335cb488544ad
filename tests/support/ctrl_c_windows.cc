#include <windows.h>

#include <stdexcept>

#include "support/ctrl_c.h"

// The console delivers Ctrl+C by starting kernelbase's CtrlRoutine on a new
// thread of the process, which calls the registered handlers in turn; this
// does the same, without needing a console.
void press_ctrl_c() {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) throw std::runtime_error("kernelbase.dll has no CtrlRoutine");
  const HANDLE thread = ::CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(CTRL_C_EVENT), 0, nullptr);
  if (thread == nullptr) throw std::runtime_error("cannot start the Ctrl+C routine");
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
}
