#include "support/program_runner.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/path_text.h"
#include "common/platform_files.h"
#include "support/temp_dir.h"

namespace {

// The executable under test: the one this build made, or the one named by
// MOD_MERGER_EXE_OVERRIDE, so the same suites run against a released
// executable too. The override is a host path, like those the build hands
// the tests.
std::filesystem::path program_under_test() {
  const char* override_path = std::getenv("MOD_MERGER_EXE_OVERRIDE");
  if (override_path && *override_path) return std::string(MOD_MERGER_HOST_ROOT) + override_path;
  return MOD_MERGER_EXE;
}

}  // namespace

ProgramFolder::ProgramFolder() : top_(make_fresh_folder("mod_merger_run.")), dir_(top_) {
  std::filesystem::copy_file(program_under_test(), exe());
}

// The copy is made at the short path and moved to the long one, so that
// only the platform layer (long-path safe on Windows) meets the long path.
ProgramFolder::ProgramFolder(std::size_t length) : ProgramFolder() {
  std::filesystem::path base = top_;
  for (int level = 0; path_text(base).size() < length; ++level) {
    std::string name = "level " + std::to_string(level) + " of a long base folder ";
    name.resize(std::clamp<std::size_t>(length - path_text(base).size() - 1, 1, 100), 'x');
    base /= name;
  }
  platform::create_directories(base);
  const std::filesystem::path moved = base / exe().filename();
  std::error_code failed;
  platform::rename(exe(), moved, failed);
  if (failed) throw std::filesystem::filesystem_error("cannot move the program", exe(), moved, failed);
  dir_ = base;
}

ProgramFolder::~ProgramFolder() {
  std::error_code ignored;
  platform::remove_all(top_, ignored);
}

// The file's own name: mod_merger, or mod_merger.exe on Windows.
std::filesystem::path ProgramFolder::exe() const { return dir_ / program_under_test().filename(); }

std::vector<std::string> listing_order(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // As UTF-8, like the program's own messages; a narrow string() would be in
  // the ANSI code page on Windows.
  for (const std::filesystem::path& name : platform::list_folder(dir)) names.push_back(path_text(name));
  return names;
}
