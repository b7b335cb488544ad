// The records and containers that the steps of a run hand to each other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/chosen_files.h"
#include "common/file_registry.h"

// All text inside the program is valid UTF-8 held in std::string.

// Orders texts by Unicode code point, character by character, a text before
// every longer text that begins with it. For valid UTF-8 that is exactly the
// byte-wise order of the encodings compared as unsigned bytes, which is what
// std::string_view's comparison does (char_traits<char> compares as unsigned
// char). Every sorted key or path in the program goes through this one type.
struct CodePointLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

// Lines of a script, each with the terminator that ended it (the last one may
// have none). Joining them gives back the text.
using ScriptLines = std::vector<std::string>;

// Hashes std::string and std::string_view alike, so that a map keyed by
// std::string is searched with a view, without a copy of the key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Parameter key -> whole parameter line, trimmed. Entries stand in the order of
// each key's first line; a key named several times holds its last line's text.
// `Text` is std::string, or std::string_view for a map that only looks into
// lines which outlive it (a mod's copy, compared and then dropped).
template <typename Text>
struct BasicParamMap {
  std::vector<std::pair<Text, Text>> entries;
  std::unordered_map<Text, std::size_t, TextHash, std::equal_to<>> index;  // key -> position in entries
};
using ParamMap = BasicParamMap<std::string>;
using ParamViews = BasicParamMap<std::string_view>;

// The value stored for `key`, or nullptr.
template <typename Text>
const Text* find_param(const BasicParamMap<Text>& map, std::string_view key) {
  const auto it = map.index.find(key);
  return it == map.index.end() ? nullptr : &map.entries[it->second].second;
}

// Stores `value` under `key`; a key already present keeps its place.
// Returns the key's place in `entries`.
template <typename Text>
std::size_t store_param(BasicParamMap<Text>& map, std::string_view key, std::string_view value) {
  if (const auto it = map.index.find(key); it != map.index.end()) {
    map.entries[it->second].second = Text(value);
    return it->second;
  }
  map.index.emplace(Text(key), map.entries.size());
  map.entries.emplace_back(Text(key), Text(value));
  return map.entries.size() - 1;
}

// One mod's new line for a parameter.
struct ParamChange {
  std::string source;  // source name of the mod that first brought the value
  std::string value;   // the parameter line without surrounding whitespace
};

// The registry of additional files, member path -> every copy of it
// (FileSource), is OtherFilesMap (common/file_registry.h).

// Parameter key -> chosen parameter line, ascending by key.
using FinalChanges = std::map<std::string, std::string, CodePointLess>;

// Member path -> chosen working copy's file name in the working folder,
// ascending by path, is FinalOtherFiles (common/chosen_files.h).
