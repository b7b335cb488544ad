/*
 * Keeps one copy name per member path in a list sorted by path, holding the name as text only
 * where the naming rule would not give it. Both forms of set() build an entry without its path,
 * and put() fills that in and appends, overwrites or inserts. at() reads the name back from either
 * form.
 */
#include "common/chosen_files.h"

#include <algorithm>

#include "common/path_text.h"

FinalOtherFiles::FinalOtherFiles(std::initializer_list<std::pair<std::string, std::filesystem::path>> entries) {
  for (const auto& [member_path, copy_name] : entries) set(member_path, copy_name);
}

void FinalOtherFiles::set(std::string_view member_path, const std::filesystem::path& copy_name) {
  put(member_path, {0, texts_.add(path_text(copy_name)), NO_SOURCE});
}

void FinalOtherFiles::set(std::string_view member_path, const FileSource& chosen) {
  const std::string copy = path_text(chosen.copy_name);
  // Source "modA" and path "maps/x.txt" give "modA_x.txt": a copy of that name stores only the
  // source's number, any other its full text.
  if (copy != rule_copy_name(chosen.source, member_path)) return set(member_path, chosen.copy_name);
  put(member_path, {0, PackedTexts::NO_TEXT, source_number(chosen.source)});
}

FinalOtherFiles::value_type FinalOtherFiles::at(std::size_t index) const {
  const Entry& entry = entries_[index];
  const std::string_view path = path_at(index);
  // Decides which field counts: NO_SOURCE stands only beside a stored text, so the index into
  // sources_ below is valid.
  if (entry.copy != PackedTexts::NO_TEXT) return {path, std::string(texts_.at(entry.copy))};
  return {path, rule_copy_name(sources_[entry.source], path)};
}

std::uint32_t FinalOtherFiles::source_number(const std::string& source) {
  if (const auto known = source_numbers_.find(source); known != source_numbers_.end()) return known->second;
  sources_.push_back(source);
  const auto number = static_cast<std::uint32_t>(sources_.size() - 1);
  source_numbers_.emplace(source, number);
  return number;
}

// A path after every path so far goes at the end without a search; a path
// set again keeps its place with the new copy.
void FinalOtherFiles::put(std::string_view member_path, Entry entry) {
  if (entries_.empty() || texts_.at(entries_.back().path) < member_path) {
    entry.path = texts_.add(member_path);
    return entries_.push_back(entry);
  }
  const auto place = std::lower_bound(entries_.begin(), entries_.end(), member_path,
                                      [this](const Entry& kept, std::string_view path) {
                                        return texts_.at(kept.path) < path;
                                      });
  if (place != entries_.end() && texts_.at(place->path) == member_path) {
    // Reusing the stored path adds no second one and keeps views of it good.
    entry.path = place->path;
    *place = entry;
    return;
  }
  const std::size_t index = static_cast<std::size_t>(place - entries_.begin());
  entry.path = texts_.add(member_path);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), entry);
}

bool operator==(const FinalOtherFiles& a, const FinalOtherFiles& b) {
  // Compares the names as read back, so a name kept as text equals the same name made by the rule.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}
