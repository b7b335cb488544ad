// Finding each mod's changed parameters and settling conflicts.
#pragma once

#include "common/types.h"

// Compares every player-variables copy in the working folder with the base
// script, takes agreed changes and asks about conflicting ones.
FinalChanges analyze_and_resolve_player_vars(const ScriptLines& base_file_lines);
