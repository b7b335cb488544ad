/*
 * Commands run through popen, with standard output read to its end before the shell's status is
 * collected.
 */
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "common/path_text.h"
#include "support/host_command.h"

HostCommandResult run_host_command(const std::string& shell_command) {
  HostCommandResult result;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(shell_command.c_str(), "r"), ::pclose);
  if (!pipe) return result;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) result.output.append(buffer, got);
  // release() gives up ownership first, so the deleter cannot close the stream a second time.
  const int status = ::pclose(pipe.release());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string host_path(const std::filesystem::path& path) { return path_text(path); }
