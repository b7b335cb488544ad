/*
 * Works out where a program's own executable may lie from the path it was run by, its argv[0] and
 * the current folder. A table of starts goes through executable_path_candidates(), and the paths
 * returned are compared as text, order and repeats included. A relative path is joined to the
 * current folder, and one that cannot be joined gives no candidate.
 */
#include "common/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// An empty string means the value is not known. The expected paths are not normalized:
// "./mod_merger" in /games/tool stays "/games/tool/./mod_merger", and it is listed twice when both
// sources give it. A bare argv[0] adds nothing, even with a current folder.
struct CandidateCase {
  const char* name;
  std::string exec_name;
  std::string argv0;
  std::string current;
  std::vector<std::string> expected;
};

// How a start is told by the path run and by argv[0], as a shell, a file
// manager, execve with a relative path or a bare name found on PATH give them.
const std::vector<CandidateCase> kCandidateCases = {
    {"absolute path run", "/games/tool/mod_merger", "/games/tool/mod_merger", "/home/p",
     {"/games/tool/mod_merger", "/games/tool/mod_merger"}},
    {"relative path run", "./mod_merger", "./mod_merger", "/games/tool",
     {"/games/tool/./mod_merger", "/games/tool/./mod_merger"}},
    {"path from a parent folder", "tool/mod_merger", "tool/mod_merger", "/games",
     {"/games/tool/mod_merger", "/games/tool/mod_merger"}},
    {"bare name found on PATH", "/usr/local/bin/mod_merger", "mod_merger", "/home/p",
     {"/usr/local/bin/mod_merger"}},
    {"bare name run in the current folder", "mod_merger", "mod_merger", "/games/tool",
     {"/games/tool/mod_merger"}},
    {"argv[0] set apart from the path run", "/dev/fd/3", "/games/tool/mod_merger", "/",
     {"/dev/fd/3", "/games/tool/mod_merger"}},
    {"no path run, argv[0] relative", "", "../tool/mod_merger", "/games/other",
     {"/games/other/../tool/mod_merger"}},
    {"no path run, bare argv[0]", "", "mod_merger", "/games/tool", {}},
    {"nothing at all", "", "", "/games/tool", {}},
    {"current folder unknown", "./mod_merger", "/games/tool/mod_merger", "", {"/games/tool/mod_merger"}},
};

TEST(ExecutablePathCandidates, FollowThePathRunThenArgv0FromTheCurrentFolder) {
  for (const CandidateCase& c : kCandidateCases) {
    std::vector<std::string> found;
    for (const std::filesystem::path& path : executable_path_candidates(c.exec_name, c.argv0, c.current)) {
      found.push_back(path.string());
    }
    // All cases share one test, so the name tells which one failed, and EXPECT lets the others
    // still run.
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

}  // namespace
