#include "merge/file_resolution.h"

#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "merge/choice_prompt.h"

namespace {

FileSource& ask_between(const std::string& member_path, std::vector<FileSource>& copies) {
  std::vector<std::string> options;
  for (const FileSource& copy : copies) options.push_back("Use version from mod '" + copy.source + "'");
  const std::string heading = "[CONFLICT] The same file '" + member_path + "' was found in multiple mods:";
  return copies[ask_conflict_dialogue(heading, options)];
}

// The copy taken for `member_path`: the only one, with its line, or the
// one the player chooses.
FileSource& take_copy(const std::string& member_path, std::vector<FileSource>& copies) {
  if (copies.size() > 1) return ask_between(member_path, copies);
  print_line("[Auto] Added file '" + member_path + "' from mod '" + copies.front().source + "'.");
  return copies.front();
}

}  // namespace

FinalOtherFiles resolve_other_files(OtherFilesMap registry) {
  print_line("\n--- Step 3: Processing Additional Files ---");
  FinalOtherFiles final_other_files;
  if (registry.empty()) {
    print_line("No additional files found for processing.");
    return final_other_files;
  }
  // The registry is read in ascending path order, so each result goes in
  // at the end.
  for (auto [member_path, copies] : registry) {
    final_other_files.set(member_path, take_copy(member_path, copies));
  }
  return final_other_files;
}
