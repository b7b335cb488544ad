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

#include <cstddef>

#include "common/platform.h"
#include "common/types.h"
#include "intake/item_commit.h"

// Every additional file collected in this run, by member path.
extern OtherFilesMap other_files_map;

// Rebuilds the working folder from the mods folder and fills
// other_files_map, with `workers` threads, by default one per CPU the
// process may run on. True when the working folder then holds at least one
// player-variables copy; false (after saying why) when there is nothing to
// merge. Ctrl+C stops every worker before Interrupted leaves. Every
// additional-file copy, once placed under its name, goes to `placed`.
bool extract_mods(std::size_t workers = platform::usable_cpu_count(), const CopyPlaced& placed = {});
