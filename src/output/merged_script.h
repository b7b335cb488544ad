// The merged player-variables script: the base text with the chosen
// parameter lines in it.
#pragma once

#include <string>

#include "common/types.h"

// Replaces, for every chosen key the base carries, the last base line of that
// key by the chosen line and an LF; appends the chosen lines of keys the base
// lacks, each with an LF, in ascending key order. Every other byte of the
// base stays, except that a last base line without terminator gets an LF
// when lines follow it, so each chosen line stands on a line of its own.
std::string build_merged_script(const ScriptLines& base_file_lines, const FinalChanges& final_changes);
