#include "common/chosen_files.h"

#include <algorithm>

#include "common/path_text.h"

FinalOtherFiles::FinalOtherFiles(std::initializer_list<std::pair<std::string, std::filesystem::path>> entries) {
  for (const auto& [member_path, copy_name] : entries) set(member_path, copy_name);
}

// A path after every path so far goes at the end without a search.
void FinalOtherFiles::set(std::string_view member_path, const std::filesystem::path& copy_name) {
  if (entries_.empty() || texts_.at(entries_.back().path) < member_path) {
    const PackedTexts::Handle copy = texts_.add(path_text(copy_name));
    entries_.push_back({texts_.add(member_path), copy});
    return;
  }
  const auto place = std::lower_bound(entries_.begin(), entries_.end(), member_path,
                                      [this](const Entry& entry, std::string_view path) {
                                        return texts_.at(entry.path) < path;
                                      });
  const PackedTexts::Handle copy = texts_.add(path_text(copy_name));
  if (place != entries_.end() && texts_.at(place->path) == member_path) {
    place->copy = copy;
    return;
  }
  const std::size_t index = static_cast<std::size_t>(place - entries_.begin());
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), Entry{texts_.add(member_path), copy});
}

bool operator==(const FinalOtherFiles& a, const FinalOtherFiles& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
