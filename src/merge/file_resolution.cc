#include "merge/file_resolution.h"
#include <stdexcept>
FinalOtherFiles resolve_other_files(const OtherFilesMap&) { throw std::logic_error("not built yet"); }
