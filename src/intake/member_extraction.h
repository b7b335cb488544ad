// Members of a mod's archive read on the workers, ahead of the walk: copies
// made into the staging folder or in memory, and read-throughs that check a
// member without keeping it.
//
// A ZIP archive's members go on many tasks, a big one alone and small ones
// batched (common/batcher.h), a window at a time as the walk takes them. A
// 7z archive's are made by decoding its parts side by side
// (seven_zip_parts.h), or, where the walk decodes them in turn, one after
// another on one task, for its solid stream. A task of several copies makes
// them in order, waking the walk after each, and skips those after a failed
// one or once the item is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/batcher.h"
#include "common/chunks.h"
#include "intake/archive_item_job.h"
#include "intake/item_plan.h"

struct MemberCopy {
  std::string filename;    // as listed: the name to read it by
  StepPromise<void> step;  // its copy step, with where it is staged
};

// One member read on a worker: the memory its decoding needs leased from the
// walk's budget (waiting for it), its progress begun with its size, its bytes
// counted as they come, and the read stopped once the item is closed.
class MemberRead {
 public:
  // Leases, with the decoding's memory, `more` beside it. Throws as a read
  // would when the member's records are damaged, and StepSkipped once the
  // item is closed.
  MemberRead(ArchiveItemJob& job, Archive& archive, ArchiveType type, std::string_view filename,
             StepProgress& progress, std::uint64_t more = 0);

  // The size the archive declares: what the read delivers.
  std::uint64_t size() const { return cost_.size; }
  // Hands the member's bytes to `sink`.
  void into(const ChunkSink& sink);

 private:
  ArchiveItemJob& job_;
  Archive& archive_;
  const ArchiveType type_;
  const std::string_view filename_;
  StepProgress& progress_;
  const MemberReadCost cost_;
  const MemoryBudget::Lease lease_;
};

// The ZIP member copies of one plan, posted to the job's pool in batches of
// consecutive copies of one archive. A batch goes once the window has room
// for it: few copies in it, and their small copies within half the budget for
// copies in memory (the other half is for the items ahead). The copy the walk
// waits for is always posted. Filled by the thread that lists the plan, then
// used by the walk alone.
class CopyWindow {
 public:
  explicit CopyWindow(std::shared_ptr<ArchiveItemJob> job);

  // Adds copies of `members` of the ZIP archive `archive` (one of the job's)
  // after those added before, and posts what the window has room for.
  void add(Archive& archive, std::vector<MemberCopy> members);

  // The walk has taken the copy staged as number `staged_number` (a copy of
  // another kind is no concern of the window's): posts what the room it
  // leaves allows.
  void taken(std::size_t staged_number);

  // The copies in the window, posted or gathered, not yet taken; for tests.
  std::size_t posted() const { return window_.size(); }

 private:
  struct Pending {
    Pending(Archive* archive, MemberCopy&& copy, std::uint64_t cost, std::uint64_t in_memory) noexcept
        : archive(archive), copy(std::move(copy)), cost(cost), in_memory(in_memory) {}
    Archive* archive;
    MemberCopy copy;
    std::uint64_t cost;  // of its task, for the pool
    std::uint64_t in_memory;  // of the budget for copies in memory, if it is small
  };
  struct InWindow {
    std::size_t staged_number;
    std::uint64_t in_memory;
  };

  void admit_while_room();
  bool has_room(const Pending& next) const;
  void post(std::vector<MemberCopy> batch, std::uint64_t cost);
  void end_unposted(const std::exception_ptr& failure) noexcept;

  // Copies in the window at most, whatever their size: enough to keep every
  // worker busy while the walk writes the ones before them.
  static constexpr std::size_t WINDOW_COPIES = 1024;

  std::shared_ptr<ArchiveItemJob> job_;
  std::deque<Pending> pending_;
  std::deque<InWindow> window_;
  std::uint64_t window_in_memory_ = 0;
  Archive* gathering_from_ = nullptr;  // the archive of the copies gathered
  Batcher<MemberCopy> gathered_;
};

// Posts copies of `members` of `archive` (one of the job's archives, of
// type `type`) on the job's pool: a 7z archive's at once, a ZIP archive's
// through `plan`'s copy window, which it makes if it has none yet. Should
// that fail, every copy no task was given ends with the failure, which is
// then thrown: the walk would wait for each.
void extract_members(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                     std::vector<MemberCopy> members, ItemPlan& plan);

// Ends the steps of `copies` that no task was given with `failure`.
void end_copies(const std::vector<MemberCopy>& copies, const std::exception_ptr& failure) noexcept;

// The reason the copies after a failed one are skipped; a failure to make
// it skips them for that failure.
std::exception_ptr skipped_step() noexcept;

// Memory of the budget for copies in memory for a small member of `size`
// bytes, when there is room now; nothing for a copy to be staged.
std::optional<MemoryBudget::Lease> memory_for_copy(const ArchiveItemJob& job, std::uint64_t size);

// Throws std::bad_alloc when the process's address space, where a limit
// holds it, has too little left for libarchive to read another of a 7z
// archive's headers: an allocation of its own that fails there ends the
// process.
void require_room_for_7z_headers();

// Posts a read of `filename` of `archive` through to its end, checking it as
// a read does; it fulfils the read-through step `step`.
void read_through_member(const std::shared_ptr<ArchiveItemJob>& job, Archive& archive, ArchiveType type,
                         std::string filename, StepPromise<void> step);
