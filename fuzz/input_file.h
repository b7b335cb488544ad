// A file that holds the current fuzz input, for readers that open files, or
// what a target writes or adds as a file: one per fuzzing process and
// extension, in memory (/dev/shm) where the system has that folder, in the
// temporary folder otherwise; removed when the process ends normally.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

class InputFile {
 public:
  // `extension` (".7z", say) ends the file's name.
  explicit InputFile(std::string_view extension);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Replaces the file's content with `bytes`.
  void write(std::string_view bytes) const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
