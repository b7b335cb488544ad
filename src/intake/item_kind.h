// What a mod item is, told by the end of its name alone, and the check that
// an item about to be opened is a file that can be read to its end.
#pragma once

#include <filesystem>
#include <string_view>

enum class ItemKind { zip_archive, seven_zip_archive, script, unsupported };

// The archive kind the end of `name` tells, in any letter case: ".zip" and
// ".pak" are ZIP archives, ".7z" a 7z archive; unsupported for any other
// name. Mod items and the containers among an archive's members are told by
// these same endings.
ItemKind archive_kind_of(std::string_view name);

// The kind of the item called `item_name`: an archive as archive_kind_of()
// tells, else ".scr" in any letter case a loose script.
ItemKind classify_item(std::string_view item_name);

// Throws std::runtime_error naming the item unless `item_path` is a regular
// file (after following symbolic links): a named pipe or a device named like
// an archive would otherwise block the run or be read without end.
void require_regular_file(const std::filesystem::path& item_path);
