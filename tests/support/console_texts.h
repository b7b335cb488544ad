// The program's fixed console texts, spelt once for every test that expects
// them. Each piece is written as it reaches standard output: a message ends
// with its line break, a leading "\n" is the empty line the program prints
// before it, and a prompt has no line break at all. So pieces join into
// whole transcripts, and as_lines() turns any piece or transcript into the
// line list that tests of single steps compare.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/path_text.h"

namespace texts {

// The text of `piece` cut at its line breaks, one entry per line: a final
// break ends the last line, a leading one gives an empty first line.
inline std::vector<std::string> as_lines(const std::string& piece) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < piece.size();) {
    std::size_t end = piece.find('\n', start);
    if (end == std::string::npos) end = piece.size();
    lines.push_back(piece.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// `piece` without the line breaks before and after it: the words to look for
// wherever a message may stand in a transcript.
inline std::string bare(const std::string& piece) {
  const std::size_t first = piece.find_first_not_of('\n');
  if (first == std::string::npos) return "";
  return piece.substr(first, piece.find_last_not_of('\n') + 1 - first);
}

// The folder check at the start of every run.
inline const std::string FOLDER_CHECK_HEADING = "--- Checking and creating folder structure ---\n";
inline std::string folder_ready(const std::string& folder) { return "Folder '" + folder + "' is ready.\n"; }
inline const std::string FOLDER_CHECK = FOLDER_CHECK_HEADING + folder_ready("01_Original_Game_File") +
                                        folder_ready("02_Put_Mods_Here") + folder_ready("OUTPUT_Merged_Mod");

// The base container that is missing, or that holds no readable script.
inline std::string missing_base(const std::string& pak_path) {
  return "\nCRITICAL ERROR: Base file container not found: " + pak_path +
         "\nPlease ensure 'data0.pak' is in the '01_Original_Game_File' folder.\n";
}
inline std::string unreadable_base(const std::string& error) {
  return "\nCRITICAL ERROR: Could not read base file from 'data0.pak': " + error +
         "\nPlease ensure the archive is not corrupt and contains the required file.\n";
}

// Step 1, collecting the mods.
inline const std::string STEP1 = "\n--- Step 1: Extracting and Preparing Mods ---\n";
inline const std::string MODS_EMPTY = "Folder '02_Put_Mods_Here' is empty.\n";
inline std::string processing(const std::string& item) { return "\nProcessing: " + item + "\n"; }
inline std::string found_pak(const std::string& pak_name) {
  return "  Found .pak file inside: '" + pak_name + "'. Looking into it...\n";
}
inline const std::string FALLBACK = "  .pak not found, searching for files in the archive root...\n";
inline std::string extracted(const std::string& member_path) {
  return "  -> Found and extracted '" + member_path + "'\n";
}
inline std::string additional(const std::string& member_path) {
  return "  -> Found additional file: '" + member_path + "'\n";
}
inline const std::string SKIPPED = "  -> File skipped. Only .zip, .7z, .pak, and .scr files are supported.\n";
// An item's error line up to its cause, for causes a reader or the system
// words; item_error() is the whole line.
inline std::string item_error_head(const std::string& item) { return "  -> ERROR processing '" + item + "': "; }
inline std::string item_error(const std::string& item, const std::string& error) {
  return item_error_head(item) + error + ".\n";
}
inline const std::string NO_SCRIPTS = "\nCould not find any 'player_variables.scr' files to process.\n";
inline const std::string NO_SUITABLE_MODS = "\nProcess finished as no suitable mods were found.\n";

// The numbered choice prompt of both conflict dialogues.
inline std::string prompt(std::size_t count) {
  return "Enter the number of the desired option (1-" + std::to_string(count) + "): ";
}
inline const std::string NOT_A_NUMBER = "Error: Please enter a number.\n";
inline const std::string INVALID_NUMBER = "Error: Invalid number.\n";
inline std::string selected(std::size_t number) { return "Option " + std::to_string(number) + " selected.\n"; }

// Step 2, the parameters.
inline const std::string STEP2 = "\n--- Step 2: Analyzing player_variables.scr and Resolving Conflicts ---\n";
inline const std::string NO_PARAMETER_CHANGE =
    "No parameter differences found in 'player_variables.scr' files compared to the base file.\n";
inline std::string applied(const std::string& key, const std::string& source) {
  return "[Auto] Applied change for '" + key + "' from '" + source + "'.\n";
}
inline std::string parameter_conflict(const std::string& key) {
  return "\n[CONFLICT] Multiple changes detected for parameter '" + key + "':\n";
}
inline std::string parameter_option(std::size_t number, const std::string& value, const std::string& source) {
  return "  " + std::to_string(number) + ". '" + value + "' (from " + source + ")\n";
}

// Step 3, the additional files.
inline const std::string STEP3 = "\n--- Step 3: Processing Additional Files ---\n";
inline const std::string NO_FILES = "No additional files found for processing.\n";
inline std::string auto_added(const std::string& member_path, const std::string& mod) {
  return "[Auto] Added file '" + member_path + "' from mod '" + mod + "'.\n";
}
inline std::string file_conflict(const std::string& member_path) {
  return "\n[CONFLICT] The same file '" + member_path + "' was found in multiple mods:\n";
}
inline std::string file_option(std::size_t number, const std::string& mod) {
  return "  " + std::to_string(number) + ". Use version from mod '" + mod + "'\n";
}

// Step 4, data3.pak. The script member always comes first.
inline const std::string SCRIPT_MEMBER = "scripts/player/player_variables.scr";
inline const std::string STEP4 = "\n--- Step 4: Building Final File and Archiving ---\n";
inline const std::string SCRIPT_BUILT = "\nFinal 'player_variables.scr' successfully built in memory.\n";
inline const std::string OUTPUT_CLEARED = "Folder 'OUTPUT_Merged_Mod' has been cleared and is ready.\n";
inline std::string creating_archive(const std::filesystem::path& archive) {
  return "Creating archive: " + path_text(archive) + "\n";
}
inline std::string added_to_archive(const std::string& member_path) {
  return " -> '" + member_path + "' added to archive.\n";
}
inline const std::string ARCHIVE_CREATED = "\nArchive created successfully!\n";
// Standard error's warning for two member paths stored under one name.
inline std::string same_output_name(const std::string& first, const std::string& second, const std::string& name) {
  return "Warning: '" + first + "' and '" + second + "' are both stored as '" + name + "' in data3.pak.\n";
}
// Step 4 up to and including the script member's line.
inline std::string step4_head(const std::filesystem::path& archive) {
  return STEP4 + SCRIPT_BUILT + OUTPUT_CLEARED + creating_archive(archive) + added_to_archive(SCRIPT_MEMBER);
}

// How a run ends: the banners, a caught failure and its report on standard
// error, the clean-up and the final wait.
inline const std::string UTILITY_FINISHED = "\n\n=== Utility finished successfully! ===\n";
inline std::string mod_found_here(const std::filesystem::path& archive) {
  return "Your finished mod can be found here: " + path_text(archive) + "\n";
}
// Step 4's last line and the success banner after it.
inline std::string success(const std::filesystem::path& archive) {
  return ARCHIVE_CREATED + UTILITY_FINISHED + mod_found_here(archive);
}
inline const std::string NOTHING_TO_APPLY = "\n\n=== Process finished. No changes were found to apply. ===\n";
inline const std::string CRITICAL_ERROR_HEAD = "\nA critical error occurred: ";
inline std::string critical_error(const std::string& error) { return CRITICAL_ERROR_HEAD + error + "\n"; }
// The cause of the critical error of a run started while another run of the
// program holds the folders beside `base`, its executable's folder.
inline std::string folder_in_use(const std::filesystem::path& base) {
  return "another run of the program is using the folder '" + path_text(base) + "'; finish or close that run first";
}
// The cause the console gives when standard input ends at a prompt.
inline const std::string END_OF_INPUT = "end of input while waiting for an answer";
// The labels of the failure's kind and description in that report.
inline const std::string REPORT_KIND = "kind: ";
inline const std::string REPORT_DESCRIPTION = "description: ";
inline const std::string CLEANUP_HEADING = "\n--- Cleaning up temporary files ---\n";
inline const std::string TEMP_DELETED = "Temporary folder deleted.\n";
inline const std::string CLEANUP = CLEANUP_HEADING + TEMP_DELETED;
inline const std::string FINAL_WAIT = "\nPress Enter to exit...";

}  // namespace texts
