#include "merge/file_resolution.h"

#include <string>
#include <vector>

#include "common/console.h"
#include "merge/choice_prompt.h"

namespace {

const FileSource& ask_between(const std::string& member_path, const std::vector<FileSource>& copies) {
  std::vector<std::string> options;
  for (const FileSource& copy : copies) options.push_back("Use version from mod '" + copy.source + "'");
  const std::string heading = "[CONFLICT] The same file '" + member_path + "' was found in multiple mods:";
  return copies[ask_conflict_dialogue(heading, options)];
}

}  // namespace

FinalOtherFiles resolve_other_files(const OtherFilesMap& registry) {
  print_line("\n--- Step 3: Processing Additional Files ---");
  FinalOtherFiles final_other_files;
  if (registry.empty()) {
    print_line("No additional files found for processing.");
    return final_other_files;
  }
  // The registry is ordered by CodePointLess already, so this walk is the
  // ascending path order.
  for (const auto& [member_path, copies] : registry) {
    if (copies.size() == 1) {
      final_other_files[member_path] = copies.front().temp_path;
      print_line("[Auto] Added file '" + member_path + "' from mod '" + copies.front().source + "'.");
    } else {
      final_other_files[member_path] = ask_between(member_path, copies).temp_path;
    }
  }
  return final_other_files;
}
