#include "intake/item_planning.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "intake/archive_item_job.h"
#include "intake/item_kind.h"
#include "intake/member_extraction.h"
#include "intake/member_kind.h"
#include "intake/nested_container.h"

namespace {

StepKind copy_step_kind(MemberKind kind) {
  return kind == MemberKind::player_vars ? StepKind::player_vars_copy : StepKind::additional_copy;
}

// Lists a copy step for every member of `archive` that is copied, queues the
// copies, and says whether one of them is a player-variables script.
bool process_archive_content(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type) {
  bool found_player_vars = false;
  std::vector<MemberCopy> copies;
  for (ArchiveMember& member : get_archive_members(archive, type)) {
    const MemberKind kind = classify_member(member);
    if (kind == MemberKind::directory || kind == MemberKind::container) continue;
    found_player_vars = found_player_vars || kind == MemberKind::player_vars;
    const std::size_t step =
        job->work->add(copy_step_kind(kind), member_path_of(member.filename), job->next_staged_copy());
    copies.push_back({std::move(member.filename), step});
  }
  extract_members(job, archive, type, std::move(copies));
  return found_player_vars;
}

// Looks into the first nested ".pak"; true when it holds a player-variables
// member. Only the first: a mod that ships its files as a game container
// ships one, and where an archive holds several they are most often
// variants for the player to pick, which must not be merged into one
// another.
bool process_nested_pak(const std::shared_ptr<ArchiveItemJob>& job) {
  const std::vector<std::string> names = get_archive_filenames(*job->outer, job->type);
  const auto pak_name =
      std::find_if(names.begin(), names.end(), [](const std::string& name) { return is_pak_name(name); });
  if (pak_name == names.end()) return false;
  job->work->add(StepKind::line, "  Found .pak file inside: '" + *pak_name + "'. Looking into it...");
  open_nested_container(job, *pak_name);
  return process_archive_content(job, *job->nested, ArchiveType::zip);
}

// Runs on a worker; every failure ends the item's list.
void plan_archive_item(const std::shared_ptr<ArchiveItemJob>& job) {
  try {
    require_regular_file(job->item_path);
    job->outer.emplace(open_archive(job->item_path, job->type));
    if (!process_nested_pak(job)) {
      job->work->add(StepKind::line, "  .pak not found, searching for files in the archive root...");
      process_archive_content(job, *job->outer, job->type);
    }
    job->work->end();
  } catch (...) {
    job->work->end(std::current_exception());
  }
}

}  // namespace

void start_archive_item(WorkerPool& pool, MemoryBudget& decoding_budget, std::shared_ptr<ItemWork> work,
                        const std::filesystem::path& item_path, ArchiveType type, const std::filesystem::path& stem) {
  auto job = std::make_shared<ArchiveItemJob>(pool, decoding_budget, std::move(work), item_path, type, stem);
  pool.post([job = std::move(job)] { plan_archive_item(job); });
}
