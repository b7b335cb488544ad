// Running the program on fewer CPUs, as `taskset -c 0` would, to compare what
// it writes there with what it writes on all of them.
#pragma once

#include <cstddef>
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

// Limits this process, and so every program it starts meanwhile, to its
// first `count` allowed CPUs, as `taskset` would; the old set comes back when
// it goes.
class CpuLimit {
 public:
#ifdef _WIN32
  explicit CpuLimit(std::size_t count) {
    DWORD_PTR system = 0;
    ::GetProcessAffinityMask(::GetCurrentProcess(), &saved_, &system);
    DWORD_PTR chosen = 0;
    for (DWORD_PTR bit = 1; bit != 0 && count > 0; bit <<= 1) {
      if (saved_ & bit) chosen |= bit, --count;
    }
    ok_ = ::SetProcessAffinityMask(::GetCurrentProcess(), chosen) != 0;
  }
  ~CpuLimit() { ::SetProcessAffinityMask(::GetCurrentProcess(), saved_); }

 private:
  DWORD_PTR saved_ = 0;
#else
  explicit CpuLimit(std::size_t count) {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &chosen), --count;
    }
    ok_ = ::sched_setaffinity(0, sizeof chosen, &chosen) == 0;
  }
  ~CpuLimit() { ::sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_{};
#endif

 public:
  CpuLimit(const CpuLimit&) = delete;
  CpuLimit& operator=(const CpuLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};
