// A fresh folder that disappears with the test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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
