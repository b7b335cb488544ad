#include "common/cgroup_files.h"

#include <algorithm>
#include <charconv>

namespace {

namespace fs = std::filesystem;

// The pieces of `text` between the separators; they point into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Whether a comma-separated list (of controllers, of mount options) holds
// `item`.
bool lists(std::string_view comma_separated, std::string_view item) {
  const std::vector<std::string_view> items = split(comma_separated, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// A field of mountinfo, whose spaces, tabs, newlines and backslashes are
// written as three octal digits after a backslash.
std::string unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const std::string_view digits = field.substr(i + 1, 3);
    if (field[i] == '\\' && digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
      text += static_cast<char>(std::stoi(std::string(digits), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The two kinds of hierarchy, the first named by its controller.
struct Hierarchy {
  bool v2 = false;
  std::string_view controller;  // for cgroup v1's
};

// The process's cgroup in `hierarchy`, from the "ID:CONTROLLERS:PATH" lines
// of /proc/self/cgroup.
std::optional<std::string> cgroup_path(std::string_view proc_cgroup, Hierarchy hierarchy) {
  for (const std::string_view line : split(proc_cgroup, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool v2 = line.substr(0, first) == "0" && controllers.empty();
    if (hierarchy.v2 ? v2 : lists(controllers, hierarchy.controller)) return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

struct Mount {
  std::string root;  // the cgroup that shows at the mount point
  fs::path point;
};

// Where `hierarchy` is mounted, from the lines of /proc/self/mountinfo:
// "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS".
std::optional<Mount> mount_of(std::string_view mountinfo, Hierarchy hierarchy) {
  for (const std::string_view line : split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    const bool found = hierarchy.v2 ? type == "cgroup2" : type == "cgroup" && lists(dash[3], hierarchy.controller);
    if (found) return Mount{unescaped(fields[3]), fs::path(unescaped(fields[4]))};
  }
  return std::nullopt;
}

// The folder of cgroup `path` under `mount`, then each folder above it up to
// the mount point; nothing when the cgroup lies outside what is mounted.
std::vector<fs::path> folders_up(const Mount& mount, const std::string& path) {
  const std::string root = mount.root == "/" ? "" : mount.root;
  if (path.compare(0, root.size(), root) != 0 || (path.size() > root.size() && path[root.size()] != '/')) return {};
  std::vector<fs::path> folders{mount.point};
  for (const std::string_view name : split(std::string_view(path).substr(root.size()), '/')) {
    if (!name.empty()) folders.push_back(folders.back() / fs::path(std::string(name)));
  }
  std::reverse(folders.begin(), folders.end());
  return folders;
}

std::vector<fs::path> folders_in(std::string_view proc_cgroup, std::string_view mountinfo, Hierarchy hierarchy) {
  const std::optional<std::string> path = cgroup_path(proc_cgroup, hierarchy);
  const std::optional<Mount> mount = mount_of(mountinfo, hierarchy);
  if (!path || !mount) return {};
  return folders_up(*mount, *path);
}

}  // namespace

// A whole number that is all of `text` but the white space around it.
std::optional<std::uint64_t> cgroup_number(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\n") + 1 - first);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> cgroup_fields(std::string_view line) { return split(line, ' '); }

CgroupFolders cgroup_folders(const FileReader& read, std::string_view v1_controller) {
  // Making mountinfo is work of its own for the kernel: read once for both.
  const std::string proc_cgroup = read("/proc/self/cgroup");
  const std::string mountinfo = read("/proc/self/mountinfo");
  return {folders_in(proc_cgroup, mountinfo, {false, v1_controller}), folders_in(proc_cgroup, mountinfo, {true, {}})};
}
