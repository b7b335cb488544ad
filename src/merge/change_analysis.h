// Finding each mod's changed parameters and settling conflicts.
#pragma once

#include "common/types.h"
#include "common/worker_pool.h"

// Compares every player-variables copy in the working folder with the base
// script on `pool`, takes agreed changes and asks about conflicting ones.
// What it prints and returns does not depend on the pool's size.
FinalChanges analyze_and_resolve_player_vars(const ScriptLines& base_file_lines, WorkerPool& pool);
