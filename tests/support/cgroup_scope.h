// A control group of cgroup v1 made below this process's own for a test:
// this process, and so every program it starts meanwhile, runs in it, held
// to the limits written into it, as in a container held to less than the
// machine has. Linux only.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class CgroupScope {
 public:
  // In the first of `hierarchies` (as /proc/self/cgroup names them: "cpu",
  // "cpu,cpuacct", "memory") mounted in the usual place under
  // /sys/fs/cgroup, with `settings` (file, text) written in that order.
  // ok() is false where the system does not allow it: no such hierarchy,
  // or no right to make cgroups in it.
  CgroupScope(const std::vector<std::string>& hierarchies,
              const std::vector<std::pair<std::string, std::string>>& settings);
  // Moves this process back and removes the cgroup.
  ~CgroupScope();
  CgroupScope(const CgroupScope&) = delete;
  CgroupScope& operator=(const CgroupScope&) = delete;

  bool ok() const { return ok_; }

 private:
  const std::string pid_;
  std::filesystem::path home_;
  std::filesystem::path folder_;
  bool ok_ = false;
};
