// Looking into an archive item on the workers: what the one-at-a-time walk
// would do with it, listed as steps (item_work.h) while its members are
// copied ahead.
//
// The archive is opened and its first member named like a ".pak" is opened
// as the nested container; its members are listed, then, unless one of them
// is a player-variables script, the fallback line and the outer archive's
// members. Whether the outer archive is looked at can be told from the
// nested listing alone: had any of the nested members failed, the item would
// have ended there anyway. Folders and members named like containers are
// passed over; every other member becomes a copy step.
#pragma once

#include <filesystem>
#include <memory>

#include "common/worker_pool.h"
#include "intake/archive.h"
#include "intake/item_work.h"
#include "intake/memory_budget.h"

// Queues the looking into the archive at `item_path` of type `type` on
// `pool`; its steps appear in `work`, its staging files start with `stem`,
// and its decoders take their memory from `decoding_budget`.
void start_archive_item(WorkerPool& pool, MemoryBudget& decoding_budget, std::shared_ptr<ItemWork> work,
                        const std::filesystem::path& item_path, ArchiveType type, const std::filesystem::path& stem);
