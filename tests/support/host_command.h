// Runs the host's own command-line tools (7zz, zip, unzip), which the tests
// use as makers and checkers of archives independent of the program.
#pragma once

#include <filesystem>
#include <string>

struct HostCommandResult {
  int status = -1;     // the shell's exit status; -1 when it did not finish normally
  std::string output;  // what the command wrote to standard output
};

// Runs `shell_command` in the host's /bin/sh and waits for it. Standard error
// passes through to the test's own.
HostCommandResult run_host_command(const std::string& shell_command);

// `path` as the host's tools know it. A Windows build runs under Wine, whose
// drive paths mean nothing to a Linux tool.
std::string host_path(const std::filesystem::path& path);

// `text` as one word for /bin/sh, whatever characters it holds.
std::string shell_quoted(const std::string& text);
