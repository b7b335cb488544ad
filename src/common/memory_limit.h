// The memory a Linux process may use by its control groups' memory limits,
// worked out from the files the kernel shows them in, as the CPU quota is
// (cpu_quota.h): in a container held to less memory than the machine has,
// decoding for more would end in the kernel's out-of-memory killer. Pure
// text work over a given file reader; platform_linux.cc hands it the real
// files.
#pragma once

#include <cstdint>
#include <optional>

#include "common/cgroup_files.h"

// The smallest limit, in bytes, of the process's own cgroup and of every
// cgroup above it (cgroup_files.h): cgroup v2's memory.max ("max" for none)
// and cgroup v1's memory.limit_in_bytes (a huge number for none, which the
// machine's own memory then undercuts). Nothing when no limit is set or
// the files do not say.
std::optional<std::uint64_t> cgroup_memory_limit(const FileReader& read);
