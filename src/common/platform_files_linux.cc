// The Linux side of the file-system interface: std::filesystem itself, whose
// calls Linux holds to no length that matters here (PATH_MAX is 4096), but
// for the listing of a folder.
#include "common/platform_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

// Linux says both as they are (ENOENT, ENAMETOOLONG).
std::error_code cause_of_failure(int code, const fs::path&) { return {code, std::generic_category()}; }

fs::path system_path(const fs::path& path) { return path; }

fs::file_status status(const fs::path& path) { return fs::status(path); }

fs::file_status status(const fs::path& path, std::error_code& error) { return fs::status(path, error); }

fs::file_status symlink_status(const fs::path& path) { return fs::symlink_status(path); }

fs::file_status symlink_status(const fs::path& path, std::error_code& error) {
  return fs::symlink_status(path, error);
}

fs::file_time_type last_write_time(const fs::path& path, std::error_code& error) {
  return fs::last_write_time(path, error);
}

FileStamp file_stamp(const fs::path& path, std::error_code& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error.assign(errno, std::generic_category());
    return {};
  }
  error.clear();
  const std::int64_t written = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return {{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
          static_cast<std::uint64_t>(info.st_size),
          written};
}

bool create_directory(const fs::path& path) { return fs::create_directory(path); }

bool create_directories(const fs::path& path) { return fs::create_directories(path); }

std::vector<fs::path> list_folder(const fs::path& folder) { return list_folder_ending_with(folder, ""); }

namespace {

[[noreturn]] void listing_failed(const fs::path& folder) {
  throw fs::filesystem_error("cannot list the folder", folder, std::error_code(errno, std::generic_category()));
}

}  // namespace

// Read straight from the system's listing: a folder of 100,000 working
// copies took a third of a second through std::filesystem, which makes a
// full path for every entry.
std::vector<fs::path> list_folder_ending_with(const fs::path& folder, std::string_view ending) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing) listing_failed(folder);
  std::vector<fs::path> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.ends_with(ending)) names.emplace_back(name);
  }
  if (errno != 0) listing_failed(folder);
  return names;
}

bool remove(const fs::path& path, std::error_code& error) { return fs::remove(path, error); }

void remove_all(const fs::path& path) { fs::remove_all(path); }

void remove_all(const fs::path& path, std::error_code& error) { fs::remove_all(path, error); }

void rename(const fs::path& from, const fs::path& to, std::error_code& error) { fs::rename(from, to, error); }

void resize_file(const fs::path& path, std::uintmax_t size, std::error_code& error) {
  fs::resize_file(path, size, error);
}

}  // namespace platform
