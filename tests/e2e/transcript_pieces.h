// The fixed pieces of the program's console transcript, for suites that
// compare a whole run's output.
#pragma once

#include <filesystem>
#include <string>

#include "common/types.h"

namespace transcript {

// The pieces are made to be joined with + in the order of the run. Blank lines belong to the piece
// they precede, so a suite adds no line breaks of its own.
inline const std::string FOLDER_CHECK =
    "--- Checking and creating folder structure ---\n"
    "Folder '01_Original_Game_File' is ready.\n"
    "Folder '02_Put_Mods_Here' is ready.\n"
    "Folder 'OUTPUT_Merged_Mod' is ready.\n";
inline const std::string STEP1 = "\n--- Step 1: Extracting and Preparing Mods ---\n";
inline const std::string FALLBACK = "  .pak not found, searching for files in the archive root...\n";
inline const std::string STEP2 = "\n--- Step 2: Analyzing player_variables.scr and Resolving Conflicts ---\n";
inline const std::string NO_PARAMETER_CHANGE =
    "No parameter differences found in 'player_variables.scr' files compared to the base file.\n";
inline const std::string STEP3 = "\n--- Step 3: Processing Additional Files ---\n";
// Takes the place of the auto_added lines when no mod brings an additional file.
inline const std::string NO_FILES = "No additional files found for processing.\n";
// Stands where step4_head and success would otherwise be, as no archive is built.
inline const std::string NOTHING_TO_APPLY = "\n\n=== Process finished. No changes were found to apply. ===\n";
inline const std::string CLEANUP = "\n--- Cleaning up temporary files ---\nTemporary folder deleted.\n";
// Has no line break at the end, because the program waits on this same line. A transcript that
// ends normally therefore ends with these exact characters.
inline const std::string FINAL_WAIT = "\nPress Enter to exit...";

inline std::string processing(const std::string& item) { return "\nProcessing: " + item + "\n"; }
// Used for the script member; other members that are taken get the line from additional.
inline std::string extracted(const std::string& member_path) {
  return "  -> Found and extracted '" + member_path + "'\n";
}
inline std::string additional(const std::string& member_path) {
  return "  -> Found additional file: '" + member_path + "'\n";
}
inline std::string auto_added(const std::string& member_path, const std::string& mod) {
  return "[Auto] Added file '" + member_path + "' from mod '" + mod + "'.\n";
}

// Step 4 up to and including the script member's line.
inline std::string step4_head(const std::filesystem::path& archive) {
  // The script's line is included because the script is the first member written. Lines from
  // added_to_archive follow for additional files, in archive order, and then success. The path
  // goes through path_text so that its spelling matches the printed one.
  return "\n--- Step 4: Building Final File and Archiving ---\n"
         "\nFinal 'player_variables.scr' successfully built in memory.\n"
         "Folder 'OUTPUT_Merged_Mod' has been cleared and is ready.\n"
         "Creating archive: " + path_text(archive) + "\n"
         " -> 'scripts/player/player_variables.scr' added to archive.\n";
}
inline std::string added_to_archive(const std::string& member_path) {
  return " -> '" + member_path + "' added to archive.\n";
}
// Both messages belong together: a run that fails while writing the archive prints neither.
inline std::string success(const std::filesystem::path& archive) {
  return "\nArchive created successfully!\n"
         "\n\n=== Utility finished successfully! ===\n"
         "Your finished mod can be found here: " + path_text(archive) + "\n";
}

}  // namespace transcript
