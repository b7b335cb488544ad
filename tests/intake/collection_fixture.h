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

  // Runs extract_mods with the console collected into `transcript`.
  bool collect();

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
