// Choosing one copy of every additional file.
#pragma once

#include "common/types.h"

// One working copy per member path of `registry`; asks where several mods
// supply the same path.
FinalOtherFiles resolve_other_files(OtherFilesMap registry);
