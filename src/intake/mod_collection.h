// Collecting every mod's player-variables script and additional files into
// the working folder.
//
// The mods folder is walked item after item in its listing order, and that
// walk decides everything the player and the later steps see. Behind it, the
// run's pool looks into several archive items ahead at once (their plans,
// item_plan.h) and decompresses a ZIP archive's members side by side, the
// earliest item's work first; the copies wait until the walk gives them
// their names (item_commit.h). The outcome is the same on one worker or many.
#pragma once

#include "common/types.h"
#include "common/worker_pool.h"
#include "intake/item_commit.h"

// Every additional file collected in this run, by member path.
extern OtherFilesMap other_files_map;

// How the walk decodes a 7z archive: its parts side by side
// (seven_zip_parts.h), or its members one after another on one task, which
// only a test build does, to show that the walk gives the same either way.
enum class SevenZipDecoding { parts_side_by_side, members_in_turn };

// Rebuilds the working folder from the mods folder and fills
// other_files_map, on `pool`. True when the working folder then holds a
// player-variables copy; false (after saying why) when there is nothing to
// merge. Every task of the walk has ended before this returns or throws.
// Each additional-file copy, once placed under its name, goes to `placed`.
bool extract_mods(WorkerPool& pool, const CopyPlaced& placed = {},
                  SevenZipDecoding seven_zip = SevenZipDecoding::parts_side_by_side);
