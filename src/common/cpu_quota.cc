#include "common/cpu_quota.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// `quota` microseconds of CPU time in every `period`, as whole CPUs.
std::optional<std::size_t> whole_cpus(std::optional<std::uint64_t> quota, std::optional<std::uint64_t> period) {
  if (!quota || !period || *quota == 0 || *period == 0) return std::nullopt;
  return static_cast<std::size_t>(*quota / *period + (*quota % *period != 0));
}

// The quota set in one cgroup v1 cpu folder, as whole CPUs.
std::optional<std::size_t> v1_quota_in(const FileReader& read, const fs::path& folder) {
  return whole_cpus(cgroup_number(read(folder / "cpu.cfs_quota_us")),
                    cgroup_number(read(folder / "cpu.cfs_period_us")));
}

// The quota set in one cgroup v2 folder ("QUOTA PERIOD", or "max" for
// none), as whole CPUs.
std::optional<std::size_t> v2_quota_in(const FileReader& read, const fs::path& folder) {
  const std::string cpu_max = read(folder / "cpu.max");
  const std::vector<std::string_view> fields = cgroup_fields(cpu_max);
  return fields.size() == 2 ? whole_cpus(cgroup_number(fields[0]), cgroup_number(fields[1])) : std::nullopt;
}

// The smaller of two limits, where nothing is no limit.
std::optional<std::size_t> smaller(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (!a || !b) return a ? a : b;
  return std::min(*a, *b);
}

}  // namespace

std::optional<std::size_t> cgroup_cpu_limit(const FileReader& read) {
  const CgroupFolders folders = cgroup_folders(read, "cpu");
  std::optional<std::size_t> fewest;
  for (const fs::path& folder : folders.v1) fewest = smaller(fewest, v1_quota_in(read, folder));
  for (const fs::path& folder : folders.v2) fewest = smaller(fewest, v2_quota_in(read, folder));
  return fewest;
}
