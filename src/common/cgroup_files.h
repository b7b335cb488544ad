// Where the kernel shows a Linux process's control groups: the folders of
// its own cgroup and of every cgroup above it, up to where the hierarchy is
// mounted, in cgroup v1's hierarchy of one controller and in cgroup v2's,
// as /proc/self/cgroup and /proc/self/mountinfo tell. Pure text work over
// a given file reader, so that any layout of those files can be tried out;
// the limits read from those folders (CPU quota, memory) have their own
// files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The contents of the file at `path`; empty when there is none or it cannot
// be read.
using FileReader = std::function<std::string(const std::filesystem::path& path)>;

struct CgroupFolders {
  std::vector<std::filesystem::path> v1;  // the process's own first, then each above it
  std::vector<std::filesystem::path> v2;
};

// The process's cgroup folders in cgroup v1's hierarchy of `v1_controller`
// ("cpu", "memory") and in cgroup v2's; none for a hierarchy that is not
// mounted or holds the process's cgroup outside what is mounted. The two
// files are read once for both.
CgroupFolders cgroup_folders(const FileReader& read, std::string_view v1_controller);

// A whole number that is all of `text` but the white space around it.
std::optional<std::uint64_t> cgroup_number(std::string_view text);

// The fields of a line of a cgroup file, between its spaces; they point
// into `line`.
std::vector<std::string_view> cgroup_fields(std::string_view line);
