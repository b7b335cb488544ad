// Reading the game's own player-variables script out of data0.pak.
#pragma once

#include <optional>
#include <string_view>

#include "common/types.h"

// The base script as lines, or nothing (after saying why) when data0.pak is
// missing or the script cannot be read from it.
std::optional<ScriptLines> load_base_file_from_pak();

// Splits decoded text into lines, each keeping the line terminator that ends
// it (common/text.h); a last line may have none.
ScriptLines split_base_script(std::string_view text);
