// The additional files chosen for data3.pak: member path -> the file name of
// the working copy chosen for it, ascending by path (CodePointLess).
//
// An entry's path lies in a packed store (packed_texts.h) and its copy's
// name is made again from the source and the path where the naming rule
// gave it (rule_copy_name()), so that a mod of a million members costs its
// paths' bytes and twelve more each. The paths stay where they are while the
// set lives, so views of them may be held meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <map>

#include "common/file_registry.h"
#include "common/packed_texts.h"

class FinalOtherFiles {
 public:
  // A member path and its copy's file name, as UTF-8 text.
  using value_type = std::pair<std::string_view, std::string>;
  class const_iterator;

  FinalOtherFiles() = default;
  FinalOtherFiles(std::initializer_list<std::pair<std::string, std::filesystem::path>> entries);

  // Chooses `copy_name` for `member_path`, in place of a copy chosen before;
  // quickest for paths that come in ascending order.
  void set(std::string_view member_path, const std::filesystem::path& copy_name);
  // The same for the copy `chosen`, whose source may give its name.
  void set(std::string_view member_path, const FileSource& chosen);

  // What set() does, as an assignment to `files[member_path]`.
  class Choice {
   public:
    Choice& operator=(const std::filesystem::path& copy_name) {
      files_.set(member_path_, copy_name);
      return *this;
    }

   private:
    friend class FinalOtherFiles;
    Choice(FinalOtherFiles& files, std::string member_path) : files_(files), member_path_(std::move(member_path)) {}
    FinalOtherFiles& files_;
    std::string member_path_;
  };
  Choice operator[](std::string member_path) { return Choice(*this, std::move(member_path)); }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const_iterator begin() const;
  const_iterator end() const;
  value_type at(std::size_t index) const;
  std::string_view path_at(std::size_t index) const { return texts_.at(entries_[index].path); }
  friend bool operator==(const FinalOtherFiles& a, const FinalOtherFiles& b);

 private:
  static constexpr std::uint32_t NO_SOURCE = UINT32_MAX;

  struct Entry {
    PackedTexts::Handle path;
    PackedTexts::Handle copy;  // or PackedTexts::NO_TEXT: the rule's name from the source and the path
    std::uint32_t source;      // in sources_, or NO_SOURCE
  };

  void put(std::string_view member_path, Entry entry);
  std::uint32_t source_number(const std::string& source);

  PackedTexts texts_;
  std::vector<std::string> sources_;             // the sources of rule names, each once
  std::map<std::string, std::uint32_t> source_numbers_;  // their places in sources_
  std::deque<Entry> entries_;  // ascending by path; grows without a copy of all its entries beside it
};

class FinalOtherFiles::const_iterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = FinalOtherFiles::value_type;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = value_type;

  const_iterator() = default;
  value_type operator*() const { return files_->at(at_); }
  const_iterator& operator++() {
    ++at_;
    return *this;
  }
  const_iterator operator++(int) {
    const_iterator before = *this;
    ++at_;
    return before;
  }
  bool operator==(const const_iterator& other) const { return at_ == other.at_; }

 private:
  friend class FinalOtherFiles;
  const_iterator(const FinalOtherFiles* files, std::size_t at) : files_(files), at_(at) {}
  const FinalOtherFiles* files_ = nullptr;
  std::size_t at_ = 0;
};

inline FinalOtherFiles::const_iterator FinalOtherFiles::begin() const { return {this, 0}; }
inline FinalOtherFiles::const_iterator FinalOtherFiles::end() const { return {this, entries_.size()}; }
