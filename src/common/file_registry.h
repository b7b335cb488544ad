// The registry of the additional files collected in a run: every member
// path with every copy of it, in order of discovery, read back in ascending
// path order.
//
// A mod may bring a million members, so an entry is three handles of four
// bytes beside its path's bytes in a packed store (packed_texts.h): the
// source by its number among the sources, and the copy's name by nothing at
// all when the naming rule gave it (rule_copy_name()). The order by path is
// made only when the registry is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/packed_texts.h"

// One mod's copy of an additional file. Only the copy's file name is kept:
// every copy lies in the working folder.
struct FileSource {
  std::string source;               // source name of the mod item
  std::filesystem::path copy_name;  // its working copy's file name in the working folder
};

// The text after the last slash; the whole text when it holds none.
std::string_view last_component(std::string_view member_path);

// The name the naming rule gives the copy of `member_path` from
// `source_name`: the source name, "_" and the member path's last component.
std::string rule_copy_name(std::string_view source_name, std::string_view member_path);

// Member path -> every copy of it, in order of discovery (never empty).
class OtherFilesMap {
 public:
  // A path with its copies, as the registry is read.
  using value_type = std::pair<std::string, std::vector<FileSource>>;
  class const_iterator;

  OtherFilesMap() = default;
  // The paths and copies of `entries`, for tests.
  OtherFilesMap(std::initializer_list<value_type> entries);

  // Adds the copy `copy_name` from `source` under `member_path`, all or
  // nothing: a failed allocation leaves the registry as it was.
  void add(std::string_view member_path, std::string_view source, const std::filesystem::path& copy_name);
  bool empty() const { return entries_.empty(); }
  void clear();

  // The paths in ascending order (CodePointLess), each with its copies.
  const_iterator begin() const;
  const_iterator end() const;

 private:
  static constexpr std::uint32_t RULE_NAME = UINT32_MAX;  // the copy's name is rule_copy_name()'s

  struct Entry {
    PackedTexts::Handle path;
    std::uint32_t source;     // in sources_
    PackedTexts::Handle copy;  // or RULE_NAME
  };

  std::uint32_t source_number(std::string_view source);
  std::string_view path_of(std::uint32_t entry) const { return texts_.at(entries_[entry].path); }
  FileSource source_of(std::uint32_t entry) const;

  PackedTexts texts_;
  std::vector<std::string> sources_;  // each mod item once: its entries come together
  // In order of discovery; a deque, which grows without a copy of all its
  // entries beside it.
  std::deque<Entry> entries_;
};

// Reads the registry's paths in ascending order; holds the order, made by
// begin(), while it lives. A step gathers the copies of the next path.
class OtherFilesMap::const_iterator {
 public:
  const_iterator() = default;
  value_type operator*() const;
  const_iterator& operator++();
  bool operator==(const const_iterator& other) const { return at_ == other.at_; }

 private:
  friend class OtherFilesMap;
  const_iterator(const OtherFilesMap* map, std::shared_ptr<const std::vector<std::uint32_t>> order)
      : map_(map), order_(std::move(order)) {}
  std::size_t group_end() const;

  const OtherFilesMap* map_ = nullptr;
  std::shared_ptr<const std::vector<std::uint32_t>> order_;  // entries, stably sorted by path
  std::size_t at_ = 0;  // in order_; end() is at its size
};
