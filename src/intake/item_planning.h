// Looking into an archive item on the workers: what the one-at-a-time walk
// would do with it, listed as its plan (item_plan.h) while its members are
// copied ahead.
//
// The archive is opened and its first member named like a ".pak" is opened
// as the nested container; its members are listed, then, unless one of them
// is a player-variables script, the fallback line and the outer archive's
// members. Whether the outer archive is looked at can be told from the
// nested listing alone: had any of the nested members failed, the item would
// have ended there anyway. Folders and members named like containers are
// passed over; every other member becomes a copy step. The nested container
// is opened on a task of its own, its plan a step of the outer plan, so that the walk shows
// the line that announces it while it is read.
#pragma once

#include <memory>

#include "intake/archive_item_job.h"
#include "intake/item_plan.h"

// Looks into the archive of `job`, on a worker; the copies, read-throughs
// and nested plan it lists are posted on the job's pool. A failure ends the
// plan.
ItemPlan plan_archive_item(const std::shared_ptr<ArchiveItemJob>& job);
