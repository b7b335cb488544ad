#include "intake/mod_collection.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/interrupt.h"
#include "common/text.h"
#include "folders.h"
#include "intake/working_copy_file.h"

OtherFilesMap other_files_map;

namespace {

enum class ItemKind { zip_archive, seven_zip_archive, script, unsupported };

ItemKind classify_item(std::string_view item_name) {
  if (lowercase_ends_with(item_name, ".zip") || lowercase_ends_with(item_name, ".pak")) return ItemKind::zip_archive;
  if (lowercase_ends_with(item_name, ".7z")) return ItemKind::seven_zip_archive;
  if (lowercase_ends_with(item_name, ".scr")) return ItemKind::script;
  return ItemKind::unsupported;
}

bool is_container_name(std::string_view member_path) {
  return lowercase_ends_with(member_path, ".zip") || lowercase_ends_with(member_path, ".pak") ||
         lowercase_ends_with(member_path, ".7z");
}

std::string member_path_of(std::string filename) {
  for (char& c : filename) {
    if (c == '\\') c = '/';
  }
  return filename;
}

// A mod item is only opened when it is a regular file (after following
// symbolic links): a named pipe or a device named like an archive would
// otherwise block the run or be read without end.
void require_regular_file(const std::filesystem::path& item_path) {
  const std::filesystem::file_status status = std::filesystem::status(item_path);
  if (std::filesystem::is_regular_file(status)) return;
  if (std::filesystem::is_directory(status)) {
    throw std::runtime_error("'" + path_text(item_path) + "' is a folder, not a file");
  }
  if (!std::filesystem::exists(status)) throw std::runtime_error("'" + path_text(item_path) + "' does not exist");
  throw std::runtime_error("'" + path_text(item_path) + "' is not a regular file");
}

void extract_member(Archive& archive, ArchiveType type, const std::string& filename,
                    const std::filesystem::path& copy_path) {
  write_working_copy(copy_path, [&](const ChunkSink& sink) { copy_file_from_archive(archive, type, filename, sink); });
}

void collect_additional_file(Archive& archive, ArchiveType type, const ArchiveMember& member,
                             const std::string& member_path, const std::string& source_name,
                             WorkingCopyNames& names) {
  const std::filesystem::path copy_path = additional_copy_path(names, source_name, member_path);
  extract_member(archive, type, member.filename, copy_path);
  other_files_map[member_path].push_back(FileSource{source_name, copy_path});
  print_line("  -> Found additional file: '" + member_path + "'");
}

// The first listed name ending in ".pak", or nothing.
const std::string* first_pak_name(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (lowercase_ends_with(name, ".pak")) return &name;
  }
  return nullptr;
}

// Looks into the first nested ".pak" of an open archive; true when it held a
// player-variables member.
bool process_nested_pak(Archive& outer, ArchiveType type, const std::string& source_name, WorkingCopyNames& names) {
  const std::vector<std::string> filenames = get_archive_filenames(outer, type);
  const std::string* pak_name = first_pak_name(filenames);
  if (!pak_name) return false;
  print_line("  Found .pak file inside: '" + *pak_name + "'. Looking into it...");
  Archive nested = open_zip_from_bytes(read_file_from_archive(outer, type, *pak_name));
  return process_archive_content(nested, ArchiveType::zip, source_name, names);
}

void process_archive_item(const std::filesystem::path& item_path, ArchiveType type, const std::string& source_name,
                          WorkingCopyNames& names) {
  require_regular_file(item_path);
  Archive outer = open_archive(item_path, type);
  if (process_nested_pak(outer, type, source_name, names)) return;
  print_line("  .pak not found, searching for files in the archive root...");
  process_archive_content(outer, type, source_name, names);
}

void process_script_item(const std::filesystem::path& item_path, const std::string& item_name,
                         WorkingCopyNames& names) {
  if (!lowercase_contains(item_name, "player_variables")) return;
  require_regular_file(item_path);
  copy_file_to_working_copy(item_path, player_vars_copy_path(names, item_name));
}

void process_item(const std::filesystem::path& item_path, const std::string& item_name, WorkingCopyNames& names) {
  switch (classify_item(item_name)) {
    case ItemKind::zip_archive:
      return process_archive_item(item_path, ArchiveType::zip, item_name, names);
    case ItemKind::seven_zip_archive:
      return process_archive_item(item_path, ArchiveType::seven_zip, item_name, names);
    case ItemKind::script:
      return process_script_item(item_path, item_name, names);
    case ItemKind::unsupported:
      print_line("  -> File skipped. Only .zip, .7z, .pak, and .scr files are supported.");
      return;
  }
}

void recreate_working_folder() {
  std::filesystem::remove_all(TEMP_DIR);
  std::filesystem::create_directory(TEMP_DIR);
}

std::vector<std::filesystem::path> list_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The mods folder's entries; none when it does not exist.
std::vector<std::filesystem::path> list_mods_folder() {
  std::error_code unknown;
  if (!std::filesystem::exists(std::filesystem::status(MODS_DIR, unknown))) return {};
  return list_folder(MODS_DIR);
}

// One item from its first line to its last; a failure ends the item, not the
// walk. A disk that fails the working folder is no fault of the item: it
// ends the run.
void process_item_reporting_failure(const std::filesystem::path& item, WorkingCopyNames& names) {
  const std::string item_name = path_text(item);
  print_line("\nProcessing: " + item_name);
  try {
    process_item(MODS_DIR / item, item_name, names);
  } catch (const StorageFailure&) {
    throw;
  } catch (const std::exception& e) {
    print_line("  -> ERROR processing '" + item_name + "': " + e.what() + ".");
  }
}

bool working_folder_has_player_vars() {
  for (const std::filesystem::path& name : list_folder(TEMP_DIR)) {
    if (ends_with(path_text(name), PLAYER_VARS_MARKER)) return true;
  }
  return false;
}

}  // namespace

bool process_archive_content(Archive& archive, ArchiveType archive_type, const std::string& source_name,
                             WorkingCopyNames& names) {
  bool found_player_vars = false;
  for (const ArchiveMember& member : get_archive_members(archive, archive_type)) {
    throw_if_interrupted();
    if (member.is_directory) continue;
    const std::string member_path = member_path_of(member.filename);
    if (lowercase_ends_with(member_path, "player_variables.scr")) {
      extract_member(archive, archive_type, member.filename, player_vars_copy_path(names, source_name));
      print_line("  -> Found and extracted '" + member_path + "'");
      found_player_vars = true;
    } else if (!is_container_name(member_path)) {
      collect_additional_file(archive, archive_type, member, member_path, source_name, names);
    }
  }
  return found_player_vars;
}

bool extract_mods() {
  print_line("\n--- Step 1: Extracting and Preparing Mods ---");
  recreate_working_folder();
  const std::vector<std::filesystem::path> items = list_mods_folder();
  if (items.empty()) {
    print_line("Folder '02_Put_Mods_Here' is empty.");
    return false;
  }
  WorkingCopyNames names;
  for (const std::filesystem::path& item : items) {
    throw_if_interrupted();
    process_item_reporting_failure(item, names);
  }
  if (working_folder_has_player_vars()) return true;
  print_line("\nCould not find any 'player_variables.scr' files to process.");
  return false;
}
