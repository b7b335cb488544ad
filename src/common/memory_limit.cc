/*
 * Folds the limits read from the v1 and v2 cgroup folders into one running minimum.
 */
#include "common/memory_limit.h"

std::optional<std::uint64_t> cgroup_memory_limit(const FileReader& read) {
  const CgroupFolders folders = cgroup_folders(read, "memory");
  std::optional<std::uint64_t> least;
  const auto take = [&least](std::optional<std::uint64_t> limit) {
    // An empty limit is skipped, so readings of nothing, 512 and 256 leave 256.
    if (limit && (!least || *limit < *least)) least = limit;
  };
  for (const std::filesystem::path& folder : folders.v1) take(cgroup_number(read(folder / "memory.limit_in_bytes")));
  for (const std::filesystem::path& folder : folders.v2) take(cgroup_number(read(folder / "memory.max")));
  return least;
}
