// A program folder for collection tests: the folders set up in a temporary
// base, the console collected, the registry empty.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

class CollectionTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs extract_mods with the console collected into `transcript`, with
  // its own choice of workers, or with `workers`.
  bool collect();
  bool collect(std::size_t workers);

  // The working folder's files: name -> bytes.
  std::map<std::string, std::string> working_copies() const;

  // The registry as (source, copy file name) per member path, in order.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> registry() const;

  std::filesystem::path mods() const;

  TempDir base;
  std::string transcript;
};

// The lines of `text`, split at line breaks (a final break ends the last line).
std::vector<std::string> lines_of(const std::string& text);

using Files = std::vector<std::pair<std::string, std::string>>;
using Registry = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

inline const std::string SCRIPT = "Param(\"Speed\", \"2\");\n";
inline const std::string PV_MEMBER = "scripts/player/player_variables.scr";

// The collection's lines, as the walk prints them.
inline const std::string FALLBACK = "  .pak not found, searching for files in the archive root...";
inline const std::string NO_SCRIPT = "\nCould not find any 'player_variables.scr' files to process.";
inline const std::string SKIPPED = "  -> File skipped. Only .zip, .7z, .pak, and .scr files are supported.";
std::string found_pak(const std::string& name);
std::string extracted(const std::string& path);
std::string additional(const std::string& path);
// An error line; its cause comes from a reader or the file system, so only
// the start is fixed.
std::string error_of(const std::string& item);

// A ZIP archive of stored members, in this order.
std::string zip_of(const Files& files);

// Lines match exactly, or by their start where the expectation ends in '*'
// (then the line must end with the error line's period).
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected);
