#include "support/program_runner.h"

#include "common/path_text.h"
#include "support/temp_dir.h"

ProgramFolder::ProgramFolder() : dir_(make_fresh_folder("mod_merger_run.")) {
  std::filesystem::copy_file(MOD_MERGER_EXE, exe());
}

ProgramFolder::~ProgramFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// The built file's own name: mod_merger, or mod_merger.exe on Windows.
std::filesystem::path ProgramFolder::exe() const { return dir_ / std::filesystem::path(MOD_MERGER_EXE).filename(); }

std::vector<std::string> listing_order(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // As UTF-8, like the program's own messages; a narrow string() would be in
  // the ANSI code page on Windows.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(path_text(entry.path().filename()));
  return names;
}
