// Collecting every mod's player-variables script and additional files into
// the working folder.
#pragma once

#include <string>

#include "common/types.h"
#include "intake/archive.h"
#include "intake/working_copy_names.h"

// Every additional file collected in this run, by member path.
extern OtherFilesMap other_files_map;

// Rebuilds the working folder from the mods folder and fills
// other_files_map. True when the working folder then holds at least one
// player-variables copy; false (after saying why) when there is nothing to
// merge.
bool extract_mods();

// Copies the members of one open archive into the working folder under
// `source_name`, registers its additional files and says so for each. True
// when a player-variables member was extracted. `names` holds the names
// already handed out in the working folder during this collection.
bool process_archive_content(Archive& archive, ArchiveType archive_type, const std::string& source_name,
                             WorkingCopyNames& names);
