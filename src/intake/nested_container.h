// The container nested in a mod archive (the first of its members whose
// name ends in ".pak"), opened without ever being held whole in memory.
//
// A container stored as it is in a ZIP archive is read where it lies. Its
// data is still read through once and checked, on a step that the walk
// passes before the container's members; one that cannot be opened is read
// through first, so that damaged data is told before the failed opening. Any
// other container is unpacked into a staging file for the item's work.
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
