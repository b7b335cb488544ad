#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "common/path_text.h"
#include "common/platform_files.h"

namespace {

std::string random_suffix() {
  // Seeded once per process from the system's entropy, so parallel test
  // processes draw different names.
  static std::mt19937_64 generator{std::random_device{}()};
  static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof DIGITS - 2);
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += DIGITS[pick(generator)];
  return suffix;
}

}  // namespace

std::filesystem::path make_fresh_folder(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / utf8_path(std::string(prefix) + random_suffix());
    // create_directory answers false for a folder that was there already,
    // which is what makes the name ours alone.
    if (std::filesystem::create_directory(candidate)) return candidate;
  }
  throw std::runtime_error("cannot make a fresh temporary folder in " + path_text(base));
}

TempDir::TempDir() : path_(make_fresh_folder("mod_merger_test.")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  platform::remove_all(path_, ignored);  // long-path safe on Windows, unlike std::filesystem there
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path_text(path));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path_text(path);
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}
