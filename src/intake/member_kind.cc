#include "intake/member_kind.h"

#include "common/text.h"

namespace {

bool is_container_name(std::string_view member_path) {
  return lowercase_ends_with(member_path, ".zip") || lowercase_ends_with(member_path, ".pak") ||
         lowercase_ends_with(member_path, ".7z");
}

}  // namespace

MemberKind classify_member(const ArchiveMember& member) {
  if (member.is_directory) return MemberKind::directory;
  const std::string member_path = member_path_of(member.filename);
  if (lowercase_ends_with(member_path, "player_variables.scr")) return MemberKind::player_vars;
  if (is_container_name(member_path)) return MemberKind::container;
  return MemberKind::additional;
}

std::string member_path_of(std::string filename) {
  for (char& c : filename) {
    if (c == '\\') c = '/';
  }
  return filename;
}

bool is_pak_name(std::string_view name) { return lowercase_ends_with(name, ".pak"); }
