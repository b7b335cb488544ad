// The container nested in a mod archive (the first of its members whose
// name ends in ".pak"), opened without ever being held whole in memory.
//
// A container stored as it is in a ZIP archive is read where it lies, as a
// stretch of the mod's file. Its data is still read through once and checked
// as a read of the member would check it, on a read-through step of its own that
// the walk passes before it takes any of the container's members; a
// container that cannot be opened is read through at once, so that damaged
// data is reported before the failed opening, as a whole read would have
// found it first. Any other container (compressed, or inside a 7z archive)
// is unpacked into a staging file that lasts as long as the item's work.
#pragma once

#include <memory>
#include <string>

#include "intake/archive_item_job.h"
#include "intake/item_plan.h"

// Opens the member `pak_name` of job.outer as job.nested, appending its
// read-through step, if it has one, to `plan`. Runs on a worker while the item is
// looked into; the reading shows in `progress`. Throws what the reading or
// the opening throws: std::runtime_error for a damaged member or one that is
// no ZIP archive, StorageFailure naming the container in its mod (not the
// staging file) when the staging file cannot be written.
void open_nested_container(const std::shared_ptr<ArchiveItemJob>& job, const std::string& pak_name,
                           StepProgress& progress, ItemPlan& plan);
