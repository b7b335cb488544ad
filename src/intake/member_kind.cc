/*
 * Sorts a listed member by its directory flag, then by how its slash-normalised name ends; the
 * first test that matches decides.
 */
#include "intake/member_kind.h"

#include <utility>

#include "common/text.h"
#include "intake/item_kind.h"

MemberKind classify_member(const ArchiveMember& member) {
  if (member.is_directory) return MemberKind::directory;
  const std::string member_path = member_path_of(member.filename);
  // Only the end is compared, so "scripts/My_Player_Variables.scr" counts as well.
  if (ends_with_ignoring_case(member_path, "player_variables.scr")) return MemberKind::player_vars;
  if (archive_kind_of(member_path) != ItemKind::unsupported) return MemberKind::container;
  return MemberKind::additional;
}

std::string member_path_of(std::string filename) { return with_forward_slashes(std::move(filename)); }

bool is_pak_name(std::string_view name) { return ends_with_ignoring_case(name, ".pak"); }
