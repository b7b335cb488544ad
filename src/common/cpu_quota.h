// The CPUs a Linux process may keep busy by its control groups' CPU quotas,
// worked out from the files the kernel shows them in: in a container held
// to fewer CPUs than it sees, more workers than that would only be
// throttled. Pure text work over a given file reader, so that any layout of
// those files can be tried out; platform_linux.cc hands it the real files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The contents of the file at `path`; empty when there is none or it cannot
// be read.
using FileReader = std::function<std::string(const std::filesystem::path& path)>;

// The smallest quota, rounded up to whole CPUs, of the process's own cgroup
// (/proc/self/cgroup) and of every cgroup above it up to its hierarchy's
// mount (/proc/self/mountinfo). A quota is cgroup v2's cpu.max ("QUOTA
// PERIOD", "max" for none) or cgroup v1's cpu.cfs_quota_us over
// cpu.cfs_period_us (-1 for none). Nothing when none is set or the files do
// not say.
std::optional<std::size_t> cgroup_cpu_limit(const FileReader& read);
