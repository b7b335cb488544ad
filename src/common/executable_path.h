// Where the running executable lies when the system's own record of its file
// cannot be read, as on Linux without /proc (a plain chroot): the names it
// was started under, taken from the current folder.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// The places the executable may lie at, in the order to try them: first
// `exec_name`, the path the system was asked to run (the auxiliary vector's
// AT_EXECFN), then `argv0` when it holds a slash (a bare name was looked up
// in the search path, so it says nothing of the folder). An empty name is
// left out, and a relative one is taken from `current`, the current folder
// at the start, unless that is empty too (unknown).
std::vector<std::filesystem::path> executable_path_candidates(std::string_view exec_name, std::string_view argv0,
                                                              const std::filesystem::path& current);
