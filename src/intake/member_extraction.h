// Members of a mod's archive read on the workers, ahead of the walk: copies
// made into the staging folder, and checks that read a member through
// without keeping it.
//
// The members of a ZIP archive go on many tasks, so that many are
// decompressed at once (the reader serves any number of threads): a big one
// on a task of its own, small consecutive ones together on a task worth a
// thread (a batch), so that a mod of many tiny members costs one post and
// one wake-up per batch instead of per member. The tasks are posted a
// window at a time as the walk takes the copies (CopyWindow), so that the
// workers stay near the walk and a small copy nearly always finds room in
// memory. The members of a 7z archive go one after another on one task: its
// solid stream is decoded front to back by one handle. A task that makes
// several copies makes them in order, wakes the walk after each, and once
// one of them fails skips the ones after it, since the item ends at that
// failure. Each task fulfils its steps' promises, with the failure it met;
// once the item is closed its steps are skipped, and one running stops at
// its next piece. A small member is made in memory instead, in its step's
// HeldCopy, while the job's budget for held copies has room for it; the walk
// then writes it once under its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/chunks.h"
#include "intake/archive_item_job.h"
#include "intake/item_plan.h"

struct MemberCopy {
  std::string filename;    // as listed: the name to read it by
  StepPromise<void> step;  // its copy step, with where it is staged
};

// The ZIP member copies of one plan, in plan order, posted to the job's pool
// in batches (consecutive copies of one archive whose costs add up to a
// thread's worth at most), each batch only once those posted and not yet
// taken by the walk, with it, are few and their small copies fit in half
// the budget for held copies (the other half is for the items ahead). The
// copy the walk waits for is always posted: once every copy before it is
// taken, it is the first not taken, and its batch (cut to what fits, itself
// at least) is posted whatever the window holds. So nothing waits for the window, and
// the walk never waits for a copy nobody was given; Ctrl+C, a closed item
// and the pool without threads work as for any posted task. Filled by the
// thread that lists the plan, then used by the walk alone, which takes the
// plan only once it is listed.
class CopyWindow {
 public:
  explicit CopyWindow(std::shared_ptr<ArchiveItemJob> job) : job_(std::move(job)) {}

  // Adds copies of `members` of the ZIP archive `archive` (one of the job's)
  // after those added before, and posts what the window has room for.
  void add(Archive& archive, std::vector<MemberCopy> members);

  // The walk has taken the copy staged as number `staged_number` (a number
  // of a copy of another kind is no concern of the window's): posts what
  // the room it leaves allows.
  void taken(std::size_t staged_number);

  // The copies posted and not yet taken.
  std::size_t posted() const { return posted_.size(); }

 private:
  struct Pending {
    Archive* archive;
    MemberCopy copy;
    std::uint64_t cost;  // of its task, for the pool
    std::uint64_t held;  // of the budget for held copies, if it is small
  };
  struct Posted {
    std::size_t staged_number;
    std::uint64_t held;
  };

  void post_while_room();
  std::size_t batch_length() const;
  std::size_t fitting_length(std::size_t most) const;
  void post_batch(std::size_t length);

  // Copies posted ahead of the walk at most, whatever their size: enough to
  // keep every worker busy while the walk writes the ones before them.
  static constexpr std::size_t WINDOW_COPIES = 1024;

  std::shared_ptr<ArchiveItemJob> job_;
  std::deque<Pending> pending_;
  std::deque<Posted> posted_;
  std::uint64_t posted_held_ = 0;
};

// Queues copies of `members` of `archive` (one of job's archives, of type
// `type`) on the job's pool: a 7z archive's at once, a ZIP archive's through
// `plan`'s copy window, which it makes if it has none yet.
void extract_members(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                     std::vector<MemberCopy> members, ItemPlan& plan);

// Queues a read of `filename` of `archive` through to its end, checking it as
// a read does, on the job's pool; it fulfils check step `step`.
void check_member(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type, std::string filename,
                  StepPromise<void> step);

// Hands every piece on to `sink`, counting it into `progress`, after
// `stop_if_needed` (which throws to stop the reading) has had its say.
ChunkSink counting_sink(StepProgress& progress, const ChunkSink& sink, std::function<void()> stop_if_needed);
