/*
 * Puts the test process into a child cgroup and takes it out again. The constructor finds the
 * process's own cgroup, creates the child and writes the limits before moving the process in, so
 * ok() implies that every limit was accepted. The destructor needs the remembered home_ to go
 * back.
 */
#include "support/cgroup_scope.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <system_error>

namespace {

bool write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  // Closing flushes the text, so a value the kernel refuses shows in the state tested next.
  file.close();
  return !file.fail();
}

// This process's cgroup in the first of `hierarchies` that is mounted in
// the usual place.
std::optional<std::filesystem::path> own_cgroup(const std::vector<std::string>& hierarchies) {
  std::ifstream cgroups("/proc/self/cgroup");
  for (std::string line; std::getline(cgroups, line);) {
    for (const std::string& hierarchy : hierarchies) {
      const std::string field = ":" + hierarchy + ":";
      const std::size_t at = line.find(field);
      const std::filesystem::path mount = "/sys/fs/cgroup/" + hierarchy;
      if (at != std::string::npos && std::filesystem::is_directory(mount)) {
        // relative_path() drops the leading slash; joined with an absolute path, mount would be
        // discarded.
        return mount / std::filesystem::path(line.substr(at + field.size())).relative_path();
      }
    }
  }
  return std::nullopt;
}

}  // namespace

CgroupScope::CgroupScope(const std::vector<std::string>& hierarchies,
                         const std::vector<std::pair<std::string, std::string>>& settings)
    : pid_(std::to_string(::getpid())) {
  const std::optional<std::filesystem::path> own = own_cgroup(hierarchies);
  std::error_code failed;
  if (!own || !std::filesystem::create_directory(*own / ("mod_merger_test." + pid_), failed)) return;
  home_ = *own;
  folder_ = *own / ("mod_merger_test." + pid_);
  for (const auto& [file, text] : settings) {
    if (!write_text(folder_ / file, text)) return;
  }
  ok_ = write_text(folder_ / "cgroup.procs", pid_);
}

CgroupScope::~CgroupScope() {
  if (folder_.empty()) return;
  // A cgroup that still holds a process cannot be removed, so this comes before rmdir.
  write_text(home_ / "cgroup.procs", pid_);
  ::rmdir(folder_.c_str());
}
