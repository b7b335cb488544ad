#include "common/executable_path.h"

#include <optional>
#include <utility>

namespace {

// `name` as an absolute path, or nothing when it is empty or relative to an
// unknown current folder.
std::optional<std::filesystem::path> from_current(std::string_view name, const std::filesystem::path& current) {
  if (name.empty()) return std::nullopt;
  const std::filesystem::path path(name);
  if (path.is_absolute()) return path;
  if (current.empty()) return std::nullopt;
  return current / path;
}

}  // namespace

std::vector<std::filesystem::path> executable_path_candidates(std::string_view exec_name, std::string_view argv0,
                                                              const std::filesystem::path& current) {
  std::vector<std::filesystem::path> candidates;
  if (auto path = from_current(exec_name, current)) candidates.push_back(std::move(*path));
  if (argv0.find('/') == std::string_view::npos) return candidates;
  if (auto path = from_current(argv0, current)) candidates.push_back(std::move(*path));
  return candidates;
}
