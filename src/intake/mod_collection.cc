#include "intake/mod_collection.h"
#include <stdexcept>
OtherFilesMap other_files_map;
bool extract_mods() { throw std::logic_error("mod collection is not built yet"); }
