// What the workers' tasks for one archive item share: the item, its place
// in the walk, whether it is closed, its open archives and its staging files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/worker_pool.h"
#include "intake/archive.h"
#include "intake/memory_budget.h"

struct FurtherDecoders;  // seven_zip_parts.h

// What every job of one walk shares.
struct WalkWork {
  TaskGroup& tasks;               // the walk's tasks on the run's pool
  MemoryBudget& decoding_budget;  // for the decoders' memory (member_read_cost)
  // Small copies are made in memory while this budget has room for them
  // (member_extraction.h); without one, every copy is staged.
  MemoryBudget* in_memory_budget = nullptr;
  // For a 7z archive's parts decoded side by side (seven_zip_parts.h);
  // without it, its members are copied one after another on one task.
  FurtherDecoders* further_decoders = nullptr;
};

struct ArchiveItemJob {
  ArchiveItemJob(const WalkWork& work, const std::atomic<bool>& closed, std::size_t number,
                 std::filesystem::path item_path, ArchiveType type, std::filesystem::path stem);
  // Closes the nested archive, removes the file it was unpacked into, then
  // closes the outer archive: this runs when the last task of the item lets
  // go of it, so the file is gone as soon as the item's work is done.
  ~ArchiveItemJob();
  ArchiveItemJob(const ArchiveItemJob&) = delete;
  ArchiveItemJob& operator=(const ArchiveItemJob&) = delete;

  // Posts a task of this item of `cost` (WorkerPool::post()), with the
  // item's place in the walk as its priority: the work of the item the
  // walk waits for comes before that of the items further ahead.
  void post(std::function<void()> task, std::uint64_t cost = THREAD_WORTH) const;
  // Throws StepSkipped once the item is closed: nobody takes its steps any
  // more, and work on them stops at its next piece. Ctrl+C closes every
  // item at once, so that work the walk's thread runs while it waits ends
  // as soon as work on a worker does.
  void throw_if_closed() const;

  // The number of a new staging file for a copy, handed out in listing
  // order; its path is staged_copy(stem, number) (item_plan.h).
  std::size_t next_staged_copy() { return staged_copies_++; }

  const WalkWork& work;
  const std::atomic<bool>& closed;  // set by the walk, which ends its tasks before it goes
  const std::size_t number;         // the item's place in the listing
  const std::filesystem::path item_path;
  const ArchiveType type;
  const std::filesystem::path stem;  // StagingFolder::item_stem

  std::optional<Archive> outer;
  std::optional<Archive> nested;
  std::filesystem::path nested_file;  // where the nested container was unpacked, if it was

 private:
  std::size_t staged_copies_ = 0;
};
