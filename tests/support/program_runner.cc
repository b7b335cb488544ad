#include "support/program_runner.h"

#include <cstdlib>

#include "common/path_text.h"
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

ProgramFolder::ProgramFolder() : dir_(make_fresh_folder("mod_merger_run.")) {
  std::filesystem::copy_file(program_under_test(), exe());
}

ProgramFolder::~ProgramFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The file's own name: mod_merger, or mod_merger.exe on Windows.
std::filesystem::path ProgramFolder::exe() const { return dir_ / program_under_test().filename(); }

std::vector<std::string> listing_order(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // As UTF-8, like the program's own messages; a narrow string() would be in
  // the ANSI code page on Windows.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(path_text(entry.path().filename()));
  return names;
}
