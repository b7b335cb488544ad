// A program folder for collection tests: the folders set up in a temporary
// base, the console collected, the registry empty.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/console_texts.h"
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

using Files = std::vector<std::pair<std::string, std::string>>;
using Registry = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

inline const std::string SCRIPT = "Param(\"Speed\", \"2\");\n";
inline const std::string PV_MEMBER = "scripts/player/player_variables.scr";

// The collection's lines as the lines of a transcript (texts::as_lines),
// each one without its line break.
inline const std::vector<std::string> STEP1_LINES = texts::as_lines(texts::STEP1);
inline const std::vector<std::string> NO_SCRIPT_LINES = texts::as_lines(texts::NO_SCRIPTS);
inline const std::string FALLBACK = texts::bare(texts::FALLBACK);
inline const std::string SKIPPED = texts::bare(texts::SKIPPED);
inline std::vector<std::string> processing_lines(const std::string& item) {
  return texts::as_lines(texts::processing(item));
}
inline std::string found_pak(const std::string& name) { return texts::bare(texts::found_pak(name)); }
inline std::string extracted(const std::string& path) { return texts::bare(texts::extracted(path)); }
inline std::string additional(const std::string& path) { return texts::bare(texts::additional(path)); }
// An error line; its cause comes from a reader or the file system, so only
// the start is fixed.
inline std::string error_of(const std::string& item) { return texts::item_error_head(item) + "*"; }

// Appends `lines` to `expected`.
inline void append(std::vector<std::string>& expected, const std::vector<std::string>& lines) {
  expected.insert(expected.end(), lines.begin(), lines.end());
}

// A ZIP archive of stored members, in this order.
std::string zip_of(const Files& files);

// Lines match exactly, or by their start where the expectation ends in '*'
// (then the line must end with the error line's period).
void expect_lines(const std::vector<std::string>& actual, const std::vector<std::string>& expected);
