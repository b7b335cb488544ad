// The file system as the program uses it: what stands at a path, folders
// made, listed and removed, files moved and cut. platform_files_linux.cc and
// platform_files_windows.cc implement it.
//
// Linux hands every call to std::filesystem. Windows calls the system's wide
// functions with extended-length paths (\\?\C:\..., \\?\UNC\server\...),
// which no length limit holds to 260 characters (MAX_PATH): the C runtime
// under std::filesystem lists a longer folder wrongly (it fills a MAX_PATH
// buffer unchecked) and so cannot remove it either.
//
// Paths go in and come out in their ordinary form; only the system's own
// calls ever see the extended one. Failures throw, or set an error_code to,
// the system's own cause (errno on Linux, GetLastError() on Windows) in a
// std::filesystem::filesystem_error that names the path as it was given. A
// path where nothing stands is std::errc::no_such_file_or_directory, and a
// name longer than the file system holds std::errc::filename_too_long, on
// every system (cause_of_failure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// `path` in the form the system's own calls take: on Linux `path` itself; on
// Windows absolute and normalised (no "." or "..", backslashes only) as the
// system normalises it, then extended-length, so it may be of any length. A
// path already in extended or device form (\\?\, \\.\) is left as it is.
// For the system's calls only, never for the player's eyes.
std::filesystem::path system_path(const std::filesystem::path& path);

// The cause of a call of the system's on `path` that failed with `code`,
// the system's own (errno on Linux, GetLastError() on Windows): nothing
// standing there is std::errc::no_such_file_or_directory, and a name longer
// than the file system holds is std::errc::filename_too_long, however the
// system says either (Windows, Wine too, may call a name of 4,000
// characters not found); every other code stays the system's.
std::error_code cause_of_failure(int code, const std::filesystem::path& path);

// What stands at `path` and its permission bits, as std::filesystem::status
// gives them: a symbolic link is followed (status) or is itself the answer
// (symlink_status; on Windows both read the entry itself). Nothing there is
// file_type::not_found, which the throwing forms return without throwing
// and the others also say in `error`.
std::filesystem::file_status status(const std::filesystem::path& path);
std::filesystem::file_status status(const std::filesystem::path& path, std::error_code& error);
std::filesystem::file_status symlink_status(const std::filesystem::path& path);
std::filesystem::file_status symlink_status(const std::filesystem::path& path, std::error_code& error);

// When the file at `path` was last written, to the second at least; on a
// failure `error` says why and the time is file_time_type::min().
std::filesystem::file_time_type last_write_time(const std::filesystem::path& path, std::error_code& error);

// Which file stands at a path, told apart from every other file on the
// system while it exists: its device and inode number on Linux, its
// volume's serial number and file index on Windows. A file keeps it when it
// is moved within its volume; a new file gets its own, though it may take
// over the number of a file that is gone.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// One version of a file: which file it is, its size, and when it was last
// written, in the finest steps the system keeps (nanoseconds on Linux,
// 100 ns on Windows), read in one call, so that the three belong together.
struct FileStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t written = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, following a symbolic link; on a failure
// `error` says why and the stamp is empty.
FileStamp file_stamp(const std::filesystem::path& path, std::error_code& error);

// Makes the folder at `path`, whose parent must exist: true when it made one,
// false when a folder stood there already. Anything else there fails.
bool create_directory(const std::filesystem::path& path);

// Makes the folder at `path` with every missing folder above it: true when
// it made the last one, false when it stood there already.
bool create_directories(const std::filesystem::path& path);

// The names of the entries in `folder`, in the order the system lists them:
// nothing is sorted, hidden entries and sub-folders are there too, "." and
// ".." are not.
std::vector<std::filesystem::path> list_folder(const std::filesystem::path& folder);

// The names that list_folder() lists which end with `ending` (UTF-8 text
// without a slash), in the same order: a folder of many entries is listed
// without a name made for each of the others.
std::vector<std::filesystem::path> list_folder_ending_with(const std::filesystem::path& folder,
                                                           std::string_view ending);

// Removes the file, or empty folder, at `path`: true when it removed one,
// false when nothing stood there.
bool remove(const std::filesystem::path& path, std::error_code& error);

// Removes what stands at `path`, a folder with everything in it; a link
// goes itself, never what it points to. Nothing there is no failure. The
// error names `path`, or the entry in it that could not be removed.
void remove_all(const std::filesystem::path& path);
void remove_all(const std::filesystem::path& path, std::error_code& error);

// Moves the file or folder at `from` to `to` on the same volume, replacing a
// file that stands at `to`.
void rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// Cuts, or lengthens with zero bytes, the file at `path` to `size` bytes.
void resize_file(const std::filesystem::path& path, std::uintmax_t size, std::error_code& error);

}  // namespace platform
