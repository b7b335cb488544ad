// Finding each mod's changed parameters and settling conflicts.
#pragma once

#include <cstddef>

#include "common/platform.h"
#include "common/types.h"

// Compares every player-variables copy in the working folder with the base
// script, on up to `workers` threads, takes agreed changes and asks about
// conflicting ones. What it prints and returns does not depend on `workers`.
FinalChanges analyze_and_resolve_player_vars(const ScriptLines& base_file_lines,
                                             std::size_t workers = platform::usable_cpu_count());
