#include "intake/item_planning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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
// they are listed. A mod of many members is listed a handover at a time as
// the walk takes its steps, so that neither its steps nor its copies are
// ever held for all its members at once.
constexpr std::size_t COPIES_PER_HANDOVER = 4096;

// Once no more steps than this are left to take, the next handover is
// listed: the window then still has copies to post while the walk goes on.
constexpr std::size_t STEPS_LEFT_TO_LIST_MORE = COPIES_PER_HANDOVER / 2;

// The members of one archive still to be listed, and what is listed after
// them.
struct CopyListing {
  std::shared_ptr<ArchiveItemJob> job;
  Archive* archive;
  ArchiveType type;
  std::size_t next = 0;  // the first member not listed
  std::function<void(ItemPlan&)> then;  // may be empty
};

// Lists a copy step for every member of the listing from its next one on
// that is copied, into `copies`, up to a handover (a 7z archive's all at
// once), and hands them to extract_members(). The room for a handover is
// made before its steps are listed, so that a step listed is in `copies`
// until it is handed over.
void list_handover(CopyListing& listing, ItemPlan& plan, std::vector<MemberCopy>& copies) {
  const std::size_t count = archive_member_count(*listing.archive, listing.type);
  const std::size_t handover = listing.type == ArchiveType::zip ? COPIES_PER_HANDOVER : SIZE_MAX;
  copies.reserve(std::min(handover, count - listing.next));
  for (; listing.next < count && copies.size() < handover; ++listing.next) {
    ArchiveMember member = archive_member_at(*listing.archive, listing.type, listing.next);
    const MemberKind kind = classify_member(member);
    if (kind == MemberKind::directory || kind == MemberKind::container) continue;
    std::string member_path = member_path_of(member.filename);
    StepPromise<void> step =
        add_worker_step(plan, copy_step_kind(kind), std::move(member_path), listing.job->next_staged_copy());
    copies.push_back({std::move(member.filename), std::move(step)});
  }
  extract_members(listing.job, *listing.archive, listing.type, std::exchange(copies, {}), plan);
}

// Lists and posts the listing's next handover, and leaves the rest to the
// plan's next listing (plan.more); what comes after the listing is listed
// with its last handover, so that its copies may begin. A failure on the
// way ends the steps listed and not yet handed over: the walk takes every
// step listed, and would wait for them.
void list_copies(CopyListing listing, ItemPlan& plan) {
  std::vector<MemberCopy> copies;
  try {
    list_handover(listing, plan, copies);
  } catch (...) {
    end_copies(copies, std::current_exception());
    throw;
  }
  if (listing.next < archive_member_count(*listing.archive, listing.type)) {
    plan.more = [listing = std::move(listing)](ItemPlan& rest) mutable { list_copies(std::move(listing), rest); };
  } else if (listing.then) {
    listing.then(plan);
  }
}

// Whether one of `archive`'s members is a player-variables script.
bool holds_player_vars(const Archive& archive, ArchiveType type) {
  const std::size_t count = archive_member_count(archive, type);
  for (std::size_t index = 0; index < count; ++index) {
    if (classify_member(archive_member_at(archive, type, index)) == MemberKind::player_vars) return true;
  }
  return false;
}

void list_outer_archive(const std::shared_ptr<ArchiveItemJob>& job, ItemPlan& plan) {
  add_line(plan, "  .pak not found, searching for files in the archive root...");
  list_copies({job, &*job->outer, job->type, 0, {}}, plan);
}

// Runs on a worker: the nested container's plan, from its opening on.
ItemPlan list_nested_container(const std::shared_ptr<ArchiveItemJob>& job, const std::string& pak_name,
                               StepProgress& progress) {
  ItemPlan plan;
  try {
    plan.staged_stem = job->stem;
    job->throw_if_closed();
    open_nested_container(job, pak_name, progress, plan);
    CopyListing nested{job, &*job->nested, ArchiveType::zip, 0, {}};
    if (!holds_player_vars(*job->nested, ArchiveType::zip)) {
      nested.then = [job](ItemPlan& rest) { list_outer_archive(job, rest); };
    }
    list_copies(std::move(nested), plan);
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
  const std::size_t count = archive_member_count(*job.outer, job.type);
  for (std::size_t index = 0; index < count; ++index) {
    ArchiveMember member = archive_member_at(*job.outer, job.type, index);
    if (is_pak_name(member.filename)) return std::move(member.filename);
  }
  return std::nullopt;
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

void list_ahead(ItemPlan& plan) noexcept {
  if (!plan.more || plan.steps.size() > STEPS_LEFT_TO_LIST_MORE) return;
  std::function<void(ItemPlan&)> more = std::move(plan.more);
  plan.more = nullptr;
  try {
    more(plan);
  } catch (...) {
    plan.failure = std::current_exception();
  }
}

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
