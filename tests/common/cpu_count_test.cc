// The CPU count the workers are sized by follows the process's affinity.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#endif

#include <thread>

#include "common/platform.h"

namespace {

TEST(UsableCpuCount, IsAtLeastOneAndNoMoreThanTheMachineHas) {
  const std::size_t count = platform::usable_cpu_count();
  EXPECT_GE(count, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(count, std::thread::hardware_concurrency());
  }
}

#ifndef _WIN32
// Restores the process's affinity when it goes.
class SavedAffinity {
 public:
  SavedAffinity() { ::sched_getaffinity(0, sizeof saved_, &saved_); }
  ~SavedAffinity() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  const cpu_set_t& cpus() const { return saved_; }

 private:
  cpu_set_t saved_{};
};

// What `taskset -c` does to a program: only the CPUs allowed count.
TEST(UsableCpuCount, FollowsTheAffinityMask) {
  const SavedAffinity saved;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  int allowed = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &saved.cpus())) continue;
    CPU_SET(cpu, &chosen);
    ++allowed;
    ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
    EXPECT_EQ(platform::usable_cpu_count(), static_cast<std::size_t>(allowed));
  }
}
#endif

}  // namespace
