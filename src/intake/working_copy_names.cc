#include "intake/working_copy_names.h"

#include <stdexcept>

#include "common/path_text.h"
#include "common/platform.h"
#include "folders.h"

namespace {

// The working folder joined with `name`, refusing anything that would not be
// one plain file name directly inside it, whatever a member's name held.
std::filesystem::path inside_working_folder(const std::string& name) {
  const std::filesystem::path file_name = utf8_path(name);
  if (name.empty() || file_name.has_root_path() || file_name != file_name.filename() || name == "." ||
      name == "..") {
    throw std::runtime_error("'" + name + "' cannot be a file name in the working folder");
  }
  // A copy made under another name than its own could land on another copy
  // or somewhere unexpected, so such a name fails its item instead.
  if (const std::optional<std::string> problem = platform::file_name_problem(name)) {
    throw std::runtime_error("cannot make the working copy '" + name + "': " + *problem);
  }
  return TEMP_DIR / file_name;
}

// `base`, or the first of base~2, base~3, ... (with `ending` after the
// number) that no copy holds yet.
std::string first_free(const WorkingCopyNames& names, const std::string& base, const std::string& ending) {
  const auto is_free = [&names](const std::string& name) {
    return !names.taken.contains(platform::file_name_key(name));
  };
  if (is_free(base + ending)) return base + ending;
  for (unsigned number = 2;; ++number) {
    std::string candidate = base + "~" + std::to_string(number) + ending;
    if (is_free(candidate)) return candidate;
  }
}

}  // namespace

std::filesystem::path own_folder_path(std::string_view name) {
  static_assert(PLAYER_VARS_MARKER.find('_') != std::string_view::npos);
  const bool plain = !name.empty() && name.find_first_of("_/\\.") == std::string_view::npos;
  if (!plain) throw std::logic_error("'" + std::string(name) + "' could be the name of a working copy");
  return TEMP_DIR / utf8_path(name);
}

std::filesystem::path player_vars_copy_path(WorkingCopyNames& names, const std::string& source_name) {
  const auto known = names.player_vars_by_source.find(source_name);
  if (known != names.player_vars_by_source.end()) return inside_working_folder(known->second);
  const std::string name = first_free(names, source_name, std::string(PLAYER_VARS_MARKER));
  std::filesystem::path path = inside_working_folder(name);
  names.taken.insert(platform::file_name_key(name));
  names.player_vars_by_source.emplace(source_name, name);
  return path;
}

std::filesystem::path additional_copy_path(WorkingCopyNames& names, const std::string& source_name,
                                           std::string_view member_path) {
  const std::string name = first_free(names, rule_copy_name(source_name, member_path), "");
  std::filesystem::path path = inside_working_folder(name);
  names.taken.insert(platform::file_name_key(name));
  return path;
}

void release_copy_name(WorkingCopyNames& names, const std::filesystem::path& copy) {
  names.taken.erase(platform::file_name_key(path_text(copy.filename())));
}
