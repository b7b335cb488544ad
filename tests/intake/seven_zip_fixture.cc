/*
 * Builds 7z archives by laying the files out in a temporary folder and packing it with 7zz, and
 * reads entry names back from 7zz's technical listing.
 */
#include "intake/seven_zip_fixture.h"

#include <gtest/gtest.h>

#include "support/host_command.h"
#include "support/temp_dir.h"

namespace {

std::string quoted(const std::filesystem::path& path) { return shell_quoted(host_path(path)); }

}  // namespace

void make_7z(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& options) {
  TempDir staging;
  for (const auto& [name, content] : files) {
    write_file(staging.path() / std::filesystem::path(std::u8string(name.begin(), name.end())), content);
  }
  // Names outside ASCII need a UTF-8 locale in 7zz too.
  const std::string command = "cd " + quoted(staging.path()) + " && LC_ALL=C.UTF-8 7zz a -bso0 -bsp0 -t7z " +
                              options + " " + quoted(std::filesystem::absolute(archive)) + " . >/dev/null";
  // A fatal assertion only leaves this function; the caller goes on, with the failure recorded.
  ASSERT_EQ(run_host_command(command).status, 0) << command;
}

std::vector<std::string> names_listed_by_7zz(const std::filesystem::path& archive) {
  // The added newline lets the first "Path = " line match the same pattern as the later ones.
  const std::string listing = "\n" + run_host_command("LC_ALL=C.UTF-8 7zz l -ba -slt " + quoted(archive)).output;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while ((pos = listing.find("\nPath = ", pos)) != std::string::npos) {
    // Skips the 8 characters of "\nPath = " to reach the name.
    pos += 8;
    const std::size_t end = listing.find('\n', pos);
    names.push_back(listing.substr(pos, end - pos));
  }
  return names;
}
