// What the workers' tasks for one archive item share: the item, its open
// archives, its staging files and the steps it lists (item_work.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/worker_pool.h"
#include "intake/archive.h"
#include "intake/item_work.h"
#include "intake/memory_budget.h"

struct ArchiveItemJob {
  ArchiveItemJob(WorkerPool& pool, MemoryBudget& decoding_budget, std::shared_ptr<ItemWork> work,
                 std::filesystem::path item_path, ArchiveType type, std::filesystem::path stem);
  // Closes the nested archive, removes the file it was unpacked into, then
  // closes the outer archive: this runs when the last task of the item lets
  // go of it, so the file is gone as soon as the item's work is done.
  ~ArchiveItemJob();
  ArchiveItemJob(const ArchiveItemJob&) = delete;
  ArchiveItemJob& operator=(const ArchiveItemJob&) = delete;

  // A new staging file for a copy: the stem and "-N".
  std::filesystem::path next_staged_copy();

  WorkerPool& pool;
  MemoryBudget& decoding_budget;  // for member_read_cost's memory
  const std::shared_ptr<ItemWork> work;
  const std::filesystem::path item_path;
  const ArchiveType type;
  const std::filesystem::path stem;  // StagingFolder::item_stem

  std::optional<Archive> outer;
  std::optional<Archive> nested;
  std::filesystem::path nested_file;  // where the nested container was unpacked, if it was

 private:
  std::size_t staged_copies_ = 0;
};
