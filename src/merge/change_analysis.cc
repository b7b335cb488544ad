#include "merge/change_analysis.h"
#include <stdexcept>
FinalChanges analyze_and_resolve_player_vars(const ScriptLines&) { throw std::logic_error("not built yet"); }
