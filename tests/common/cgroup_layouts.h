// The kernel's cgroup files as the tests lay them out: a reader over a
// table of files, and the lines of /proc/self/mountinfo for each kind of
// hierarchy.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/cgroup_files.h"

// Reads the files of `files` (path -> content); every other file is missing.
inline FileReader reader_of(const std::map<std::string, std::string>& files) {
  return [&files](const std::filesystem::path& path) {
    const auto file = files.find(path.generic_string());
    return file == files.end() ? std::string() : file->second;
  };
}

// Lines of /proc/self/mountinfo for a cgroup hierarchy mounted at `point`,
// showing the cgroup `root` there, beside the root file system's.
inline std::string v2_mount(const std::string& root, const std::string& point) {
  return "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
         "30 22 0:26 " +
         root + " " + point + " rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n";
}
inline std::string v1_mount(const std::string& root, const std::string& point, const std::string& controllers) {
  return "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
         "33 22 0:30 " +
         root + " " + point + " rw,nosuid master:7 - cgroup cgroup rw," + controllers + "\n";
}
