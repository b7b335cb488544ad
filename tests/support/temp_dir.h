// A fresh folder that disappears with the test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A new, empty folder in the system's temporary folder whose name starts with
// `prefix`; no other test, in this process or another, gets the same one.
std::filesystem::path make_fresh_folder(std::string_view prefix);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, making its parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; fails the test if it cannot be read.
std::string read_file(const std::filesystem::path& path);
