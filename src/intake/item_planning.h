// Looking into an archive item on the workers: what the one-at-a-time walk
// would do with it, listed as its plan (item_plan.h) while its members are
// copied ahead.
//
// The first member named like a ".pak" is opened as the nested container and
// its members listed; unless one of them is a player-variables script, the
// fallback line and the outer archive's members follow. Folders and members
// named like containers are passed over; every other member is a copy step.
// A ZIP archive's members are listed a handover at a time: the first on the
// worker that plans the item, the others on the walk's thread as it takes
// the steps before them (list_ahead()).
#pragma once

#include <memory>

#include "intake/archive_item_job.h"
#include "intake/item_plan.h"

// Looks into the archive of `job`, on a worker; the copies, read-throughs
// and nested plan it lists are posted on the job's pool. A failure ends the
// plan.
ItemPlan plan_archive_item(const std::shared_ptr<ArchiveItemJob>& job);

// Lists the next steps of `plan` when few are left to take and more are to
// come; a failure on the way becomes the plan's failure, after the steps
// listed before it. Called by the walk before it takes each step.
void list_ahead(ItemPlan& plan) noexcept;
