// Writing the merged mod: data3.pak in the output folder.
#pragma once

#include "common/types.h"
#include "common/worker_pool.h"
#include "output/compression_ahead.h"

// Builds the merged script, empties the output folder and writes data3.pak
// with the script first and the chosen additional files after it. With
// `ahead`, whose compression stops first, a file compressed ahead goes in as
// it was compressed when its copy is still the one compressed. Each chosen
// working copy is removed once data3.pak holds it (a removal that fails
// leaves it to the clean-up); every other file in the working folder is left
// as it is. Its Deflate runs on `pool`.
void apply_changes_and_archive(const ScriptLines& base_file_lines, const FinalChanges& final_changes,
                               const FinalOtherFiles& final_other_files, WorkerPool& pool,
                               CompressionAhead* ahead = nullptr);
