// What a member of a mod's archive is to the collection, told by its listed
// name: a folder (skipped), the player-variables script, a container of its
// own (a name archive_kind_of() in item_kind.h tells as an archive; never
// opened, skipped without a word), or an additional file.
#pragma once

#include <string>
#include <string_view>

#include "intake/archive.h"

enum class MemberKind { directory, player_vars, container, additional };

MemberKind classify_member(const ArchiveMember& member);

// The member path of a listed name: every backslash made a slash.
std::string member_path_of(std::string filename);

// Whether the mod's listed name `name` is the nested container candidate:
// it ends with ".pak" in any letter case (a ZIP folder's name ends with a
// slash and never does).
bool is_pak_name(std::string_view name);
