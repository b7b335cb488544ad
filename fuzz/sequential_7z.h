// A second reading of a 7z archive for the 7z target to compare with: every
// entry's bytes from one plain front-to-back pass of libarchive's streaming
// interface over the bytes in memory, with none of the reader's own work
// (its file source, moving forward to a member, starting over, its chunks).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The content of each entry in the archive's order, as far as the pass got:
// nothing for an entry whose data failed, and the list ends where a header
// could not be read.
std::vector<std::optional<std::string>> read_7z_sequentially(std::string_view bytes);
