// The Linux side of the file-system interface: std::filesystem itself, whose
// calls Linux holds to no length that matters here (PATH_MAX is 4096), but
// for the listing and the removal of a folder.
#include "common/platform_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Removes `name` in the folder `parent` (a descriptor, or AT_FDCWD), a
// folder with everything in it; 0, or the errno of the first failure.
// Descriptors, not paths: std::filesystem::remove_all makes a path for
// every entry, and an allocation that fails in it ends the process.
int remove_tree_at(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR) return errno;
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno;
  DIR* const listing = ::fdopendir(folder);
  if (listing == nullptr) {
    const int failure = errno;
    ::close(folder);
    return failure;
  }
  int failure = 0;
  for (const dirent* entry; failure == 0 && (errno = 0, entry = ::readdir(listing)) != nullptr;) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") failure = remove_tree_at(folder, entry->d_name);
  }
  if (failure == 0) failure = errno;
  ::closedir(listing);
  if (failure == 0 && ::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) failure = errno;
  return failure;
}

}  // namespace

void remove_all(const fs::path& path) {
  std::error_code error;
  platform::remove_all(path, error);
  if (error) throw fs::filesystem_error("cannot remove", path, error);
}

void remove_all(const fs::path& path, std::error_code& error) {
  const int failure = remove_tree_at(AT_FDCWD, path.c_str());
  error.assign(failure, failure == 0 ? std::system_category() : std::generic_category());
}

void rename(const fs::path& from, const fs::path& to, std::error_code& error) { fs::rename(from, to, error); }

void resize_file(const fs::path& path, std::uintmax_t size, std::error_code& error) {
  fs::resize_file(path, size, error);
}

}  // namespace platform
