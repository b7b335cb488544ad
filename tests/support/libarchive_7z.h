// What libarchive, the 7z reader of the program's earlier releases, reads of
// a 7z archive in one plain front-to-back pass, for the tests and the fuzz
// target to hold the program's reader against: the listing in the words
// the program's listing has always used, and each entry's bytes or its
// failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LibarchiveEntry {
  std::string name;  // UTF-8; a folder's without the slash libarchive appends
  bool is_directory = false;
  bool is_link = false;
  std::uint64_t size = 0;              // a link's is its target's length
  std::optional<std::string> content;  // nothing when its data failed
  std::string error;                   // libarchive's words for that failure
};

struct LibarchiveReading {
  bool opened = false;
  std::vector<LibarchiveEntry> entries;  // up to where a header could not be read
  bool listed_all = false;               // the pass reached the end of the listing
  std::string error;                     // why it did not open, or stopped listing
};

// Reads the 7z archive `bytes` with libarchive.
LibarchiveReading read_with_libarchive(std::string_view bytes);
