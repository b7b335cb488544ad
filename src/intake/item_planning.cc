#include "intake/item_planning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "intake/item_kind.h"
#include "intake/member_extraction.h"
#include "intake/member_kind.h"
#include "intake/nested_container.h"

namespace {

StepKind copy_step_kind(MemberKind kind) {
  return kind == MemberKind::player_vars ? StepKind::player_vars_copy : StepKind::additional_copy;
}

// The copies of a ZIP archive handed to its copy window at a time while
// they are listed: the window keeps them anyway, and a mod of many members
// then never holds a second list of all its copies.
constexpr std::size_t COPIES_PER_HANDOVER = 4096;

// Lists a copy step for every member of `archive` that is copied into
// `copies` and hands them to extract_members() a handover at a time; says
// whether one of them is a player-variables script. The room for a handover
// is made before its steps are listed, so that a step listed is in `copies`
// until it is handed over.
bool list_copies(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type, ItemPlan& plan,
                 std::vector<MemberCopy>& copies) {
  bool found_player_vars = false;
  std::vector<ArchiveMember> members = get_archive_members(archive, type);
  const std::size_t handover = type == ArchiveType::zip ? COPIES_PER_HANDOVER : SIZE_MAX;
  copies.reserve(std::min(handover, members.size()));
  for (ArchiveMember& member : members) {
    const MemberKind kind = classify_member(member);
    if (kind == MemberKind::directory || kind == MemberKind::container) continue;
    found_player_vars = found_player_vars || kind == MemberKind::player_vars;
    std::string member_path = member_path_of(member.filename);
    StepPromise<void> step = add_worker_step(plan, copy_step_kind(kind), std::move(member_path), job->next_staged_copy());
    copies.push_back({std::move(member.filename), std::move(step)});
    if (copies.size() < handover) continue;
    extract_members(job, archive, type, std::exchange(copies, {}), plan);
    copies.reserve(std::min(handover, members.size()));
  }
  extract_members(job, archive, type, std::exchange(copies, {}), plan);
  return found_player_vars;
}

// Lists and posts the copies of `archive`'s members (list_copies()). A
// failure on the way ends the steps listed and not yet handed over: the walk
// takes every step listed, and would wait for them.
bool list_and_queue_copies(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                           ItemPlan& plan) {
  std::vector<MemberCopy> copies;
  try {
    return list_copies(job, archive, type, plan, copies);
  } catch (...) {
    end_copies(copies, std::current_exception());
    throw;
  }
}

void list_outer_archive(const std::shared_ptr<ArchiveItemJob>& job, ItemPlan& plan) {
  add_line(plan, "  .pak not found, searching for files in the archive root...");
  list_and_queue_copies(job, *job->outer, job->type, plan);
}

// Runs on a worker: the nested container's plan, from its opening on.
ItemPlan list_nested_container(const std::shared_ptr<ArchiveItemJob>& job, const std::string& pak_name,
                               StepProgress& progress) {
  ItemPlan plan;
  try {
    plan.staged_stem = job->stem;
    job->throw_if_closed();
    open_nested_container(job, pak_name, progress, plan);
    if (!list_and_queue_copies(job, *job->nested, ArchiveType::zip, plan)) list_outer_archive(job, plan);
  } catch (...) {
    plan.failure = std::current_exception();
  }
  return plan;
}

// The first nested ".pak", if there is one. Only the first: a mod that
// ships its files as a game container ships one, and where an archive holds
// several they are most often variants for the player to pick, which must
// not be merged into one another.
std::optional<std::string> first_pak_name(const ArchiveItemJob& job) {
  const std::vector<std::string> names = get_archive_filenames(*job.outer, job.type);
  const auto pak_name =
      std::find_if(names.begin(), names.end(), [](const std::string& name) { return is_pak_name(name); });
  if (pak_name == names.end()) return std::nullopt;
  return *pak_name;
}

// Lists the line that announces the nested container, and its plan.
void list_nested_container_line(const std::shared_ptr<ArchiveItemJob>& job, const std::string& pak_name,
                               ItemPlan& plan) {
  add_line(plan, "  Found .pak file inside: '" + pak_name + "'. Looking into it...");
  const StepPromise<std::unique_ptr<ItemPlan>> nested = add_nested_plan(plan);
  try {
    job->post([job, pak_name, nested] {
      try {
        nested.done->set_value(std::make_unique<ItemPlan>(list_nested_container(job, pak_name, *nested.progress)));
      } catch (...) {
        nested.done->set_exception(std::current_exception());
      }
    });
  } catch (...) {
    nested.done->set_exception(std::current_exception());
    throw;
  }
}

}  // namespace

ItemPlan plan_archive_item(const std::shared_ptr<ArchiveItemJob>& job) {
  ItemPlan plan;
  try {
    plan.staged_stem = job->stem;
    require_regular_file(job->item_path);
    if (job->type == ArchiveType::seven_zip) require_room_for_7z_headers();
    job->outer.emplace(open_archive(job->item_path, job->type));
    if (const std::optional<std::string> pak_name = first_pak_name(*job)) {
      list_nested_container_line(job, *pak_name, plan);
    } else {
      list_outer_archive(job, plan);
    }
  } catch (...) {
    plan.failure = std::current_exception();
  }
  return plan;
}
