#include "common/file_registry.h"

#include <algorithm>
#include <numeric>

#include "common/path_text.h"

std::string_view last_component(std::string_view member_path) {
  const std::size_t slash = member_path.rfind('/');
  return slash == std::string_view::npos ? member_path : member_path.substr(slash + 1);
}

std::string rule_copy_name(std::string_view source_name, std::string_view member_path) {
  const std::string_view last = last_component(member_path);
  std::string name;
  name.reserve(source_name.size() + 1 + last.size());
  return name.append(source_name).append("_").append(last);
}

namespace {

// Whether `copy` is the rule's name for the member and source, compared
// piece by piece, without making it.
bool is_rule_name(std::string_view copy, std::string_view source, std::string_view member_path) {
  const std::string_view last = last_component(member_path);
  return copy.size() == source.size() + 1 + last.size() && copy.starts_with(source) &&
         copy[source.size()] == '_' && copy.ends_with(last);
}

}  // namespace

OtherFilesMap::OtherFilesMap(std::initializer_list<value_type> entries) {
  for (const auto& [path, copies] : entries) {
    for (const FileSource& copy : copies) add(path, copy.source, copy.copy_name);
  }
}

// The texts go in before the entry, whose push leaves the deque as it was
// when it fails, so that a failed allocation leaves no entry behind; a
// source or text stored for an entry that never came is only unused.
void OtherFilesMap::add(std::string_view member_path, std::string_view source, const std::filesystem::path& copy_name) {
  const std::string copy = path_text(copy_name);
  Entry entry{0, source_number(source), RULE_NAME};
  entry.path = texts_.add(member_path);
  if (!is_rule_name(copy, source, member_path)) entry.copy = texts_.add(copy);
  entries_.push_back(entry);
}

void OtherFilesMap::clear() {
  texts_.clear();
  sources_ = {};
  entries_ = {};
}

std::uint32_t OtherFilesMap::source_number(std::string_view source) {
  if (sources_.empty() || sources_.back() != source) sources_.emplace_back(source);
  return static_cast<std::uint32_t>(sources_.size() - 1);
}

FileSource OtherFilesMap::source_of(std::uint32_t entry) const {
  const Entry& kept = entries_[entry];
  const std::string& source = sources_[kept.source];
  if (kept.copy != RULE_NAME) return {source, utf8_path(texts_.at(kept.copy))};
  return {source, utf8_path(rule_copy_name(source, texts_.at(kept.path)))};
}

// The order is by path alone and stable, so that a path's copies stay in
// order of discovery.
OtherFilesMap::const_iterator OtherFilesMap::begin() const {
  auto order = std::make_shared<std::vector<std::uint32_t>>(entries_.size());
  std::iota(order->begin(), order->end(), 0u);
  std::stable_sort(order->begin(), order->end(),
                   [this](std::uint32_t a, std::uint32_t b) { return path_of(a) < path_of(b); });
  return const_iterator(this, std::move(order));
}

OtherFilesMap::const_iterator OtherFilesMap::end() const {
  const_iterator end;
  end.at_ = entries_.size();
  return end;
}

std::size_t OtherFilesMap::const_iterator::group_end() const {
  const std::string_view path = map_->path_of((*order_)[at_]);
  std::size_t end = at_ + 1;
  while (end < order_->size() && map_->path_of((*order_)[end]) == path) ++end;
  return end;
}

OtherFilesMap::value_type OtherFilesMap::const_iterator::operator*() const {
  value_type group{std::string(map_->path_of((*order_)[at_])), {}};
  const std::size_t end = group_end();
  for (std::size_t i = at_; i < end; ++i) group.second.push_back(map_->source_of((*order_)[i]));
  return group;
}

OtherFilesMap::const_iterator& OtherFilesMap::const_iterator::operator++() {
  at_ = group_end();
  return *this;
}
