/*
 * Finds the base container on disk, reads one member from it, decodes the bytes as UTF-8 and only
 * then splits the text into lines. A missing container or a std::exception from reading is printed
 * and becomes an empty optional.
 */
#include "base_script.h"

#include <exception>
#include <system_error>

#include "common/console.h"
#include "common/failure_report.h"
#include "common/path_text.h"
#include "common/platform_files.h"
#include "common/text.h"
#include "common/utf8.h"
#include "folders.h"
#include "zip/reader.h"

ScriptLines split_base_script(std::string_view text) {
  ScriptLines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const LineEnd end = next_line_terminator(text, start);
    // For "a\nb" the terminator is at 1 with length 1, so the piece is "a\n" and start moves to 2.
    // Empty text gives no lines.
    lines.emplace_back(text.substr(start, end.at + end.length - start));
    start = end.at + end.length;
  }
  return lines;
}

std::optional<ScriptLines> load_base_file_from_pak() {
  const std::filesystem::path pak_path = BASE_FILE_DIR / BASE_PAK_FILENAME;
  std::error_code unknown;
  // exists() is false for a status of type none as well as not_found, so either one ends in the
  // message below.
  if (!std::filesystem::exists(platform::symlink_status(pak_path, unknown))) {
    print_line("\nCRITICAL ERROR: Base file container not found: " + path_text(pak_path));
    print_line("Please ensure 'data0.pak' is in the '01_Original_Game_File' folder.");
    return std::nullopt;
  }
  try {
    // The game's own container: its packer may let entries share data, and
    // reading its one member cannot make more of it (read_one allows that).
    return split_base_script(decode_utf8_lossy(zip::Reader::read_one(pak_path, BASE_FILENAME_IN_PAK)));
  } catch (const std::exception& e) {
    print_line("\nCRITICAL ERROR: Could not read base file from 'data0.pak': " + describe_failure(e));
    print_line("Please ensure the archive is not corrupt and contains the required file.");
    return std::nullopt;
  }
}
