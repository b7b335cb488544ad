// Names of the working copies in the working folder.
//
// The naming rule (source name + PLAYER_VARS_MARKER for a player-variables
// copy, source name + "_" + the member path's last component for an
// additional file) can give two copies one name. The first keeps the rule's
// name and a later one gets a numbered suffix, so that every copy keeps its
// own bytes; a source's player-variables copies share theirs on purpose.
// On Windows, names that differ only in letter case are one name.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "common/file_registry.h"
#include "common/text_set.h"

// The names handed out in the working folder during one collection.
struct WorkingCopyNames {
  TextSet taken;  // as platform::file_name_key gives them
  std::map<std::string, std::string> player_vars_by_source;  // source -> its copy's name
};

// The full path of `source_name`'s player-variables copy: the same for every
// call with one source, never another copy's name.
std::filesystem::path player_vars_copy_path(WorkingCopyNames& names, const std::string& source_name);

// The full path of a new additional-file copy of `member_path` from
// `source_name`, distinct from every name handed out before. A suffix goes at
// the end, so it never makes a name end with PLAYER_VARS_MARKER.
std::filesystem::path additional_copy_path(WorkingCopyNames& names, const std::string& source_name,
                                           std::string_view member_path);

// Hands the name of the additional-file copy at `copy` back, for a copy
// that a walk one copy at a time would never have named (made ahead of a
// failure that ends its item).
void release_copy_name(WorkingCopyNames& names, const std::filesystem::path& copy);

// The path in the working folder of the program's own folder `name`
// (staging files, compression ahead's pack). No working copy can take it:
// every copy's name holds an underscore, from the rule or from
// PLAYER_VARS_MARKER, and `name` holds none. Throws std::logic_error for a
// name that is not so, or not one plain file name.
std::filesystem::path own_folder_path(std::string_view name);
