// The walk's own work on one mod item, on its thread, in listing order: the
// names of its working copies, the placing of the copies made ahead under
// those names, its console lines, its registry entries and its error line.
// Everything the walk shows or leaves is decided here, step after step, so
// it never depends on how many workers there are or which is quicker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/worker_pool.h"
#include "intake/item_kind.h"
#include "intake/item_plan.h"
#include "intake/working_copy_names.h"

// Told of every additional-file copy once it stands under its final name,
// with its size.
using CopyPlaced = std::function<void(const std::filesystem::path& copy, std::uint64_t size)>;

// What the walk shares with every item it commits.
struct WalkContext {
  WorkerPool& pool;
  WorkingCopyNames names;
  CopyPlaced placed;  // may be empty
};

// A mod item as the walk meets it.
struct WalkItem {
  std::filesystem::path path;
  std::string name;    // as the mods folder lists it: the source name
  ItemKind kind;
  std::size_t number;  // its place in the listing, which orders its work on the pool
};

// Commits `item`, whose "Processing" line is out: an archive from `plan`,
// its steps taken in order and each waited for as it comes, with a status
// line for a long wait; a loose script by copying it. A failure of the item
// ends it with its error line; a StorageFailure ends the run after the
// lines before it; Interrupted passes.
void commit_item(const WalkItem& item, std::optional<ItemPlan> plan, WalkContext& walk);
