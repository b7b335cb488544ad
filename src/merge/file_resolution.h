// Choosing one copy of every additional file.
#pragma once

#include "common/types.h"

// One working copy per member path of `registry`; asks where several mods
// supply the same path. The registry is taken apart as its paths are
// settled: each path and chosen copy name moves into the result, so that a
// mod of many members is not held twice.
FinalOtherFiles resolve_other_files(OtherFilesMap registry);
