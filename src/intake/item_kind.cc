/*
 * Tells kinds from the endings of names without touching the disk, and separately checks what a
 * path really is. A folder called "x.zip" therefore still counts as a ZIP archive until
 * require_regular_file() turns it down.
 */
#include "intake/item_kind.h"

#include <stdexcept>
#include <string>

#include "common/path_text.h"
#include "common/platform_files.h"
#include "common/text.h"

ItemKind archive_kind_of(std::string_view name) {
  if (ends_with_ignoring_case(name, ".zip") || ends_with_ignoring_case(name, ".pak")) return ItemKind::zip_archive;
  if (ends_with_ignoring_case(name, ".7z")) return ItemKind::seven_zip_archive;
  return ItemKind::unsupported;
}

ItemKind classify_item(std::string_view item_name) {
  if (const ItemKind archive = archive_kind_of(item_name); archive != ItemKind::unsupported) return archive;
  if (ends_with_ignoring_case(item_name, ".scr")) return ItemKind::script;
  return ItemKind::unsupported;
}

void require_regular_file(const std::filesystem::path& item_path) {
  const std::filesystem::file_status status = platform::status(item_path);
  // All the tests below use this one status, so the error describes the same look at the path that
  // turned it down.
  if (std::filesystem::is_regular_file(status)) return;
  if (std::filesystem::is_directory(status)) {
    throw std::runtime_error("'" + path_text(item_path) + "' is a folder, not a file");
  }
  if (!std::filesystem::exists(status)) throw std::runtime_error("'" + path_text(item_path) + "' does not exist");
  throw std::runtime_error("'" + path_text(item_path) + "' is not a regular file");
}
