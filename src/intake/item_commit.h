// The walk's own work on one mod item, on the main thread, in listing order:
// its console lines, the names of its working copies, the moving of the
// copies made ahead under those names (or the creation of those made ahead
// in memory, which workers then write: copy_writes.h), its registry
// entries, and its error line. Everything the walk shows or leaves is
// decided here, one step after another, so it never depends on how many
// workers there are or which of them is quicker.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "intake/copy_writes.h"
#include "intake/item_kind.h"
#include "intake/item_plan.h"
#include "intake/working_copy_names.h"

// Told of every additional-file copy once it stands under its final name,
// with the size its member declares.
using CopyPlaced = std::function<void(const std::filesystem::path& copy, std::uint64_t size)>;

// One round of the wait for a step's result, which `ready` tells without
// waiting: true once it is there. The walk runs the item's queued work
// meanwhile (WorkerPool::help_for); without one, the wait only sleeps.
using StepWait = std::function<bool(std::chrono::milliseconds most, const std::function<bool()>& ready)>;

// Commits the mod item at `item_path`, listed as `item_name`, of kind `kind`,
// from its "Processing" line to its last line. An archive's plan comes from
// `take_plan`, called once after that line; its steps are taken in order,
// each waited for as it comes, with a status line for a long wait on a big
// member; the other kinds are done here. A failure of the item ends it with
// its error line; a StorageFailure ends the run; Interrupted passes. Each
// additional-file copy placed goes to `placed`, if set; each step is waited
// for through `wait`, if set. The copies made ahead in memory are written
// by `writers` (copy_writes.h).
void commit_item(const std::filesystem::path& item_path, const std::string& item_name, ItemKind kind,
                 const std::function<ItemPlan()>& take_plan, WorkingCopyNames& names, const CopyPlaced& placed = {},
                 const StepWait& wait = {}, CopyWriters writers = {});
