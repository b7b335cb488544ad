// The CPUs a Linux process may keep busy by its control groups' CPU quotas,
// worked out from the files the kernel shows them in: in a container held
// to fewer CPUs than it sees, more workers than that would only be
// throttled. Pure text work over a given file reader, so that any layout of
// those files can be tried out; platform_linux.cc hands it the real files.
#pragma once

#include <cstddef>
#include <optional>

#include "common/cgroup_files.h"

// The smallest quota, rounded up to whole CPUs, of the process's own cgroup
// and of every cgroup above it (cgroup_files.h): cgroup v2's
// cpu.max ("QUOTA PERIOD", or "max" for none) and cgroup v1's
// cpu.cfs_quota_us over cpu.cfs_period_us (a quota of -1 for none). Nothing
// when no quota is set or the files do not say.
std::optional<std::size_t> cgroup_cpu_limit(const FileReader& read);
