// Collecting every mod's player-variables script and additional files into
// the working folder.
#pragma once

#include "common/types.h"

// Every additional file collected in this run, by member path.
extern OtherFilesMap other_files_map;

// Rebuilds the working folder from the mods folder and fills
// other_files_map. True when the working folder then holds at least one
// player-variables copy; false (after saying why) when there is nothing to
// merge.
bool extract_mods();
