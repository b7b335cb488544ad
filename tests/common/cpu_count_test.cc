// The CPU count the workers are sized by follows the process's affinity and,
// on Linux, its control groups' CPU quotas, read from the kernel's files
// whatever their layout.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "common/cpu_quota.h"
#include "common/platform.h"
#include "cgroup_layouts.h"
#ifndef _WIN32
#include "support/cgroup_scope.h"
#endif

namespace {

// The count has two sides here: never zero, since workers are sized by it, and never above what
// the standard library reports for the machine.
TEST(UsableCpuCount, IsAtLeastOneAndNoMoreThanTheMachineHas) {
  const std::size_t count = platform::usable_cpu_count();
  EXPECT_GE(count, 1u);
  // hardware_concurrency() may return 0 when the number is not known, and then there is no upper
  // bound to compare with.
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(count, std::thread::hardware_concurrency());
  }
}

#ifndef _WIN32
// Restores the process's affinity when it goes.
class SavedAffinity {
 public:
  // Pid 0 means the calling thread, so the mask saved here and put back by the destructor is that
  // of the thread running the test.
  SavedAffinity() { ::sched_getaffinity(0, sizeof saved_, &saved_); }
  ~SavedAffinity() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  const cpu_set_t& cpus() const { return saved_; }

 private:
  // Zeroed, so that a read that fails leaves an empty set rather than indeterminate bits.
  cpu_set_t saved_{};
};

// What `taskset -c` does to a program: only the CPUs allowed count.
TEST(UsableCpuCount, FollowsTheAffinityMask) {
  // Made before the first change to the mask: its destructor then puts the mask back even when the
  // ASSERT in the loop returns early, and later tests see the CPUs they started with.
  const SavedAffinity saved;
  cpu_set_t chosen;
  // A cpu_set_t on the stack holds indeterminate bits until it is cleared, and CPU_SET only adds
  // to what is there.
  CPU_ZERO(&chosen);
  int allowed = 0;
  // The mask grows by one CPU a turn, up to two, and the count is checked after each step. With
  // CPUs 0 and 3 allowed, {0} must give 1 and then {0, 3} must give 2. Only CPUs of the saved mask
  // are tried, so the numbers need not be adjacent; where one CPU is allowed, only the first step
  // runs.
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &saved.cpus())) continue;
    CPU_SET(cpu, &chosen);
    ++allowed;
    ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
    EXPECT_EQ(platform::usable_cpu_count(), static_cast<std::size_t>(allowed));
  }
}

// What a container held to a CPU share sees: 1.5 CPUs' worth of time in
// each period counts as 2 CPUs, however many the affinity allows.
TEST(UsableCpuCount, FollowsTheCpuQuotaOfTheProcesssCgroup) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const CgroupScope cgroup({"cpu", "cpu,cpuacct"}, {{"cpu.cfs_period_us", "100000"}, {"cpu.cfs_quota_us", "150000"}});
  if (!cgroup.ok()) GTEST_SKIP() << "this system lets the test make no cgroup v1 cpu cgroup";
  // The quota can lower the count but not raise it past the affinity: with four CPUs allowed the
  // result is min(2, 4) = 2, with a single one min(2, 1) = 1.
  EXPECT_EQ(platform::usable_cpu_count(), std::min<std::size_t>(2, CPU_COUNT(&allowed)));
}
#endif

// One layout of the kernel's files with the CPU limit it must give. A cpus of nullopt means that
// no limit applies or none can be read, which is not the same as a limit of some number.
struct QuotaCase {
  const char* label;
  std::map<std::string, std::string> files;
  std::optional<std::size_t> cpus;
};

// GoogleTest finds this overload through the argument's namespace and prints the label where it
// would otherwise dump the bytes of the struct.
void PrintTo(const QuotaCase& quota, std::ostream* out) { *out << quota.label; }

// Quota over period is rounded up: 20000/100000 gives 1 and 250000/100000 gives 3. The process's
// cgroup and those above it all count, and the smallest quota wins: "max" below 100000/100000
// gives 1, and a hybrid of 6 (v1) and 5 (v2) gives 5. The mount's root is taken off the cgroup's
// path before the mount point is put in front, so /docker/4f2a shown at /sys/fs/cgroup reads
// cpu.max right there (2), not in the nested folder (8). A cgroup outside that root gives no
// limit.
const QuotaCase QUOTA_CASES[] = {
    {"V2RoundsUp",
     {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "150000 100000\n"}},
     2},
    {"V2BelowOneCpuIsOne",
     {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "20000 100000\n"}},
     1},
    {"V2WholeCpus",
     {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
     4},
    {"V2Unlimited",
     {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
     std::nullopt},
    {"V2OwnCgroupBelowTheMount",
     {{"/proc/self/cgroup", "0::/user.slice/game.scope\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/user.slice/game.scope/cpu.max", "300000 100000\n"},
      {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
     3},
    {"V2SmallerQuotaAbove",
     {{"/proc/self/cgroup", "0::/user.slice/game.scope\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/user.slice/game.scope/cpu.max", "max 100000\n"},
      {"/sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"}},
     1},
    {"V2MountShowingTheContainersCgroup",
     {{"/proc/self/cgroup", "0::/docker/4f2a\n"}, {"/proc/self/mountinfo", v2_mount("/docker/4f2a", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}, {"/sys/fs/cgroup/docker/4f2a/cpu.max", "800000 100000\n"}},
     2},
    {"V2CgroupOutsideTheMount",
     {{"/proc/self/cgroup", "0::/docker/4f2a\n"}, {"/proc/self/mountinfo", v2_mount("/docker/77b1", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
     std::nullopt},
    {"V2MountPointWithASpace",
     {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mount("/", "/run/cgroup\\040root")},
      {"/run/cgroup root/cpu.max", "100000 100000\n"}},
     1},
    {"V2DamagedCpuMax",
     {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/cpu.max", "150000\n"}},
     std::nullopt},
    {"V1CpuAndCpuacct",
     {{"/proc/self/cgroup", "5:memory:/docker/4f2a\n4:cpu,cpuacct:/docker/4f2a\n0::/\n"},
      {"/proc/self/mountinfo", v1_mount("/", "/sys/fs/cgroup/cpu,cpuacct", "cpu,cpuacct")},
      {"/sys/fs/cgroup/cpu,cpuacct/docker/4f2a/cpu.cfs_quota_us", "250000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/docker/4f2a/cpu.cfs_period_us", "100000\n"}},
     3},
    {"V1Unlimited",
     {{"/proc/self/cgroup", "1:cpu:/\n"}, {"/proc/self/mountinfo", v1_mount("/", "/sys/fs/cgroup/cpu", "cpu")},
      {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    {"V1CpusetIsNoCpuController",
     {{"/proc/self/cgroup", "3:cpuset:/\n"}, {"/proc/self/mountinfo", v1_mount("/", "/sys/fs/cgroup/cpuset", "cpuset")},
      {"/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000\n"},
      {"/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    {"HybridTakesTheSmallerOfBoth",
     {{"/proc/self/cgroup", "1:cpu:/\n0::/\n"},
      {"/proc/self/mountinfo",
       v1_mount("/", "/sys/fs/cgroup/cpu", "cpu") + v2_mount("/", "/sys/fs/cgroup/unified")},
      {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "600000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
      {"/sys/fs/cgroup/unified/cpu.max", "500000 100000\n"}},
     5},
    {"HybridWithoutCpuMax",
     {{"/proc/self/cgroup", "1:cpu:/\n0::/\n"},
      {"/proc/self/mountinfo",
       v1_mount("/", "/sys/fs/cgroup/cpu", "cpu") + v2_mount("/", "/sys/fs/cgroup/unified")},
      {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    {"NoCgroupFiles", {}, std::nullopt},
};

class CgroupCpuLimit : public testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupCpuLimit, IsTheSmallestQuotaRoundedUp) {
  const QuotaCase& quota = GetParam();
  // reader_of() keeps a reference to the map, not a copy, so the map must outlive the reader. Here
  // it belongs to the test's parameter, which GoogleTest keeps while the test runs.
  EXPECT_EQ(cgroup_cpu_limit(reader_of(quota.files)), quota.cpus);
}

// The label becomes the end of the test's name, so labels must be unique and made of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Layouts, CgroupCpuLimit, testing::ValuesIn(QUOTA_CASES),
                         [](const testing::TestParamInfo<QuotaCase>& info) { return std::string(info.param.label); });

}  // namespace
