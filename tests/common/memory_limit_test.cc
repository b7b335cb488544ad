// The memory the process may use follows the machine's and, on Linux, its
// control groups' memory limits, read from the kernel's files whatever
// their layout.
#include "common/memory_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "cgroup_layouts.h"
#include "common/platform.h"

namespace {

TEST(UsableMemory, IsSomeMemoryAndNoMoreThanTheMachineSays) {
  const std::uint64_t usable = platform::usable_memory();
  // Loose bounds, 16 MiB and 1 PiB, since the true figure depends on the machine. They still catch
  // a wrong unit: 8 GiB told in KiB would be 8388608, below the 16777216 asked for.
  EXPECT_GE(usable, std::uint64_t{16} << 20);
  EXPECT_LT(usable, std::uint64_t{1} << 50);
}

// One layout of the kernel's files with the limit in bytes it must give; nullopt means that no
// limit was found or that its text could not be read.
struct LimitCase {
  const char* label;
  std::map<std::string, std::string> files;
  std::optional<std::uint64_t> bytes;
};

// Keeps failure messages to the case's label instead of the bytes of the struct.
void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.label; }

// Must stay above the table: objects of one file are initialized in the order they are defined,
// and the table's entries copy this string.
const std::string V2_ROOT = "0::/\n";

// The smallest limit on the way up from the process's cgroup counts, wherever it stands: "max"
// under 1073741824 gives 1073741824, and 268435456 under it gives 268435456. cgroup v1 has no word
// for unlimited, so its huge number, 2^63 - 4096, comes back as a limit like any other and not as
// nullopt. "160M" is refused whole, not read as 160. A memory file under a mount of the cpu
// controller is ignored.
const LimitCase LIMIT_CASES[] = {
    {"V2Limit",
     {{"/proc/self/cgroup", V2_ROOT},
      {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/memory.max", "167772160\n"}},
     167772160},
    {"V2Unlimited",
     {{"/proc/self/cgroup", V2_ROOT},
      {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/memory.max", "max\n"}},
     std::nullopt},
    {"V2SmallerLimitAbove",
     {{"/proc/self/cgroup", "0::/user.slice/game.scope\n"},
      {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/user.slice/game.scope/memory.max", "max\n"},
      {"/sys/fs/cgroup/user.slice/memory.max", "1073741824\n"}},
     1073741824},
    {"V2SmallerLimitBelow",
     {{"/proc/self/cgroup", "0::/user.slice/game.scope\n"},
      {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/user.slice/game.scope/memory.max", "268435456\n"},
      {"/sys/fs/cgroup/user.slice/memory.max", "1073741824\n"}},
     268435456},
    {"V1Memory",
     {{"/proc/self/cgroup", "5:memory:/docker/4f2a\n4:cpu,cpuacct:/docker/4f2a\n0::/\n"},
      {"/proc/self/mountinfo", v1_mount("/", "/sys/fs/cgroup/memory", "memory")},
      {"/sys/fs/cgroup/memory/docker/4f2a/memory.limit_in_bytes", "167772160\n"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
     167772160},
    {"V1UnlimitedIsTheKernelsHugeNumber",
     {{"/proc/self/cgroup", "4:memory:/\n"},
      {"/proc/self/mountinfo", v1_mount("/", "/sys/fs/cgroup/memory", "memory")},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
     9223372036854771712u},
    {"V1CpuIsNoMemoryController",
     {{"/proc/self/cgroup", "1:cpu:/\n"},
      {"/proc/self/mountinfo", v1_mount("/", "/sys/fs/cgroup/cpu", "cpu")},
      {"/sys/fs/cgroup/cpu/memory.limit_in_bytes", "167772160\n"}},
     std::nullopt},
    {"HybridTakesTheSmallerOfBoth",
     {{"/proc/self/cgroup", "4:memory:/\n0::/\n"},
      {"/proc/self/mountinfo",
       v1_mount("/", "/sys/fs/cgroup/memory", "memory") + v2_mount("/", "/sys/fs/cgroup/unified")},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"},
      {"/sys/fs/cgroup/unified/memory.max", "268435456\n"}},
     268435456},
    {"DamagedLimit",
     {{"/proc/self/cgroup", V2_ROOT},
      {"/proc/self/mountinfo", v2_mount("/", "/sys/fs/cgroup")},
      {"/sys/fs/cgroup/memory.max", "160M\n"}},
     std::nullopt},
    {"NoCgroupFiles", {}, std::nullopt},
};

class CgroupMemoryLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(CgroupMemoryLimit, IsTheSmallestLimit) {
  // The map behind the reader is the parameter's own, held by reference, and it lives until the
  // test is over.
  EXPECT_EQ(cgroup_memory_limit(reader_of(GetParam().files)), GetParam().bytes);
}

// Names each test after its label, which therefore has to be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, CgroupMemoryLimit, testing::ValuesIn(LIMIT_CASES),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.label); });

}  // namespace
