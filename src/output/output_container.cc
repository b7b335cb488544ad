#include "output/output_container.h"
#include <stdexcept>
void apply_changes_and_archive(const ScriptLines&, const FinalChanges&, const FinalOtherFiles&) { throw std::logic_error("not built yet"); }
