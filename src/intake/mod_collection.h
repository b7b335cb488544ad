// Collecting every mod's player-variables script and additional files into
// the working folder.
//
// The mods folder is walked item after item in its listing order, and that
// walk decides everything the player and the later steps see. The work
// behind it is spread over a worker pool: several archive items ahead of the
// one being walked are looked into at once, as ordered tasks whose plans
// (item_plan.h) the walk takes in listing order, and the members of a ZIP
// archive are decompressed side by side (item_planning.h); the pool serves
// the earliest item's work first. The copies wait in a staging folder until
// the walk reaches them and gives them their names (item_commit.h). The
// console lines, the working copies and the registry come out the same with
// one worker or many.
#pragma once

#include "common/types.h"
#include "common/worker_pool.h"
#include "intake/item_commit.h"

// Every additional file collected in this run, by member path.
extern OtherFilesMap other_files_map;

// Rebuilds the working folder from the mods folder and fills
// other_files_map, on `pool`. True when the working folder then holds a
// player-variables copy; false (after saying why) when there is nothing to
// merge. Every task of the walk has ended before this returns or throws.
// Each additional-file copy, once placed under its name, goes to `placed`.
bool extract_mods(WorkerPool& pool, const CopyPlaced& placed = {});
