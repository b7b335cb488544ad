// The Windows side of the file-system interface: the system's wide
// functions, each given the extended-length form of its path, so that no
// folder is too deep for the program. Folders are listed with the system's
// own search (FindFirstFileW / FindNextFileW), in the order it returns.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"
#include "common/text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::wstring_view EXTENDED_PREFIX = L"\\\\?\\";
constexpr std::wstring_view EXTENDED_UNC_PREFIX = L"\\\\?\\UNC\\";
constexpr std::wstring_view DEVICE_PREFIX = L"\\\\.\\";
constexpr std::wstring_view UNC_PREFIX = L"\\\\";

// The longest name of one file or folder that NTFS, FAT32 and exFAT hold,
// and the longest extended-length path, both in UTF-16 units.
constexpr std::size_t LONGEST_NAME = 255;
constexpr std::size_t LONGEST_PATH = 32'767;

// Whether `path` is longer, or has a name longer, than any volume holds.
bool too_long(const fs::path& path) {
  if (path.native().size() > LONGEST_PATH) return true;
  for (const fs::path& name : path) {
    if (name.native().size() > LONGEST_NAME) return true;
  }
  return false;
}

// The cause of the failure of the call on `path` that has just set the last
// error.
std::error_code last_cause(const fs::path& path) {
  return cause_of_failure(static_cast<int>(::GetLastError()), path);
}

// The failure of the call that has just set the last error, naming `path`.
[[noreturn]] void fail_on(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, last_cause(path));
}

// `path` made absolute and normalised as the system itself would before any
// call (GetFullPathNameW), at any length; `path` itself when it cannot be,
// so that the call it is for reports why.
std::wstring full_path(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // too small: `length` is the size needed, its terminator included
  }
}

bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A link to a folder (a symbolic link or a junction) goes as an entry of
// its own: what it points to is no part of the tree being removed.
bool is_real_folder(DWORD attributes) {
  return is_folder(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Windows keeps no permission bits; members carry the ones the C runtime's
// stat() has always reported here: everyone may read, write unless the file
// is read-only, and execute a folder or a file whose name marks a program.
fs::perms permissions_of(const fs::path& path, DWORD attributes) {
  using enum fs::perms;
  fs::perms perms = owner_read | group_read | others_read;
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) perms |= owner_write | group_write | others_write;
  const std::string name = path_text(path.filename());
  const bool program = ends_with_ignoring_case(name, ".exe") || ends_with_ignoring_case(name, ".com") ||
                       ends_with_ignoring_case(name, ".bat") || ends_with_ignoring_case(name, ".cmd");
  if (is_folder(attributes) || program) perms |= owner_exec | group_exec | others_exec;
  return perms;
}

// The attributes of what stands at `path`; false with `error` set when
// they cannot be read (nothing there, too).
bool read_attributes(const fs::path& path, WIN32_FILE_ATTRIBUTE_DATA& data, std::error_code& error) {
  if (!::GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) {
    error = last_cause(path);
    return false;
  }
  error.clear();
  return true;
}

// A FILETIME (100 ns steps since 1601) in whole seconds since 1970, cut as
// the C runtime's stat() cuts it.
std::chrono::sys_seconds in_seconds(FILETIME time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::int64_t SECONDS_FROM_1601_TO_1970 = 11'644'473'600;
  return std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(ticks / 10'000'000) -
                                                       SECONDS_FROM_1601_TO_1970));
}

// An entry a folder search found.
struct FoundEntry {
  fs::path name;
  DWORD attributes;
};

// A folder search, closed when it goes.
struct FolderSearch {
  HANDLE handle;
  ~FolderSearch() {
    if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
  }
};

// What the search for every entry of `folder` is given.
std::wstring search_pattern(const fs::path& folder) {
  std::wstring pattern = system_path(folder).native();
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  return pattern + L'*';
}

std::vector<FoundEntry> find_entries(const fs::path& folder) {
  WIN32_FIND_DATAW found;
  const FolderSearch search{::FindFirstFileW(search_pattern(folder).c_str(), &found)};
  std::vector<FoundEntry> entries;
  if (search.handle == INVALID_HANDLE_VALUE) {
    // Nothing matched: a drive's root, which has no "." or "..", is empty.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
    fail_on("cannot list the folder", folder);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back({fs::path(name), found.dwFileAttributes});
  } while (::FindNextFileW(search.handle, &found));
  if (::GetLastError() != ERROR_NO_MORE_FILES) fail_on("cannot list the folder", folder);
  return entries;
}

// Removes the one entry at `path`, whose attributes are `attributes`: an
// empty folder or a link to one, or a file. One already gone is removed.
void remove_entry(const fs::path& path, DWORD attributes) {
  const std::wstring at = system_path(path).native();
  if (is_folder(attributes) ? ::RemoveDirectoryW(at.c_str()) : ::DeleteFileW(at.c_str())) return;
  const std::error_code cause = last_cause(path);
  if (cause != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot remove", path, cause);
}

void remove_tree(const fs::path& path, DWORD attributes) {
  if (is_real_folder(attributes)) {
    for (const FoundEntry& entry : find_entries(path)) remove_tree(path / entry.name, entry.attributes);
  }
  remove_entry(path, attributes);
}

// The attributes of what stands at `path`; nothing when nothing does.
std::optional<DWORD> attributes_if_there(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(system_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
  const std::error_code cause = last_cause(path);
  if (cause == std::errc::no_such_file_or_directory) return std::nullopt;
  throw fs::filesystem_error("cannot read the attributes of", path, cause);
}

// Makes the folder at `path` and every missing one above it, from the top
// down: true when it made the last one.
bool make_folders(const fs::path& path) {
  std::error_code ignored;
  if (fs::is_directory(platform::status(path, ignored))) return false;
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) make_folders(parent);
  return platform::create_directory(path);
}

}  // namespace

// Windows calls a path too long only when the whole of it is; a name of
// more than 255 characters is an invalid name, or under Wine one not found.
// So the path's length decides what those codes mean.
std::error_code cause_of_failure(int code, const fs::path& path) {
  const bool not_there = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH ||
                         code == ERROR_BAD_NET_NAME;
  if (code == ERROR_FILENAME_EXCED_RANGE || ((not_there || code == ERROR_INVALID_NAME) && too_long(path))) {
    return std::make_error_code(std::errc::filename_too_long);
  }
  if (not_there) return std::make_error_code(std::errc::no_such_file_or_directory);
  return {code, std::system_category()};
}

fs::path system_path(const fs::path& path) {
  const std::wstring& given = path.native();
  if (given.starts_with(EXTENDED_PREFIX) || given.starts_with(DEVICE_PREFIX)) return path;
  const std::wstring full = full_path(given);
  // A reserved device name (NUL, CON, ...) comes back as a device path.
  if (full.starts_with(EXTENDED_PREFIX) || full.starts_with(DEVICE_PREFIX)) return full;
  if (full.starts_with(UNC_PREFIX)) return std::wstring(EXTENDED_UNC_PREFIX) + full.substr(UNC_PREFIX.size());
  return std::wstring(EXTENDED_PREFIX) + full;
}

fs::file_status status(const fs::path& path, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!read_attributes(path, data, error)) {
    const bool missing = error == std::errc::no_such_file_or_directory;
    return fs::file_status(missing ? fs::file_type::not_found : fs::file_type::none);
  }
  const fs::file_type type = is_folder(data.dwFileAttributes) ? fs::file_type::directory : fs::file_type::regular;
  return fs::file_status(type, permissions_of(path, data.dwFileAttributes));
}

fs::file_status status(const fs::path& path) {
  std::error_code error;
  const fs::file_status found = platform::status(path, error);
  if (found.type() == fs::file_type::none) throw fs::filesystem_error("cannot read the status of", path, error);
  return found;
}

fs::file_status symlink_status(const fs::path& path) { return platform::status(path); }

fs::file_status symlink_status(const fs::path& path, std::error_code& error) { return platform::status(path, error); }

fs::file_time_type last_write_time(const fs::path& path, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!read_attributes(path, data, error)) return fs::file_time_type::min();
  return std::chrono::file_clock::from_sys(in_seconds(data.ftLastWriteTime));
}

// Opened for its attributes alone, sharing everything, so that the file
// stays free for any other use meanwhile.
FileStamp file_stamp(const fs::path& path, std::error_code& error) {
  const HANDLE file = ::CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = last_cause(path);
    return {};
  }
  const FileHandle closes(reinterpret_cast<std::intptr_t>(file));
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) {
    error = last_cause(path);
    return {};
  }
  error.clear();
  const auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return {{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow)},
          join(info.nFileSizeHigh, info.nFileSizeLow),
          static_cast<std::int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

bool create_directory(const fs::path& path) {
  if (::CreateDirectoryW(system_path(path).c_str(), nullptr)) return true;
  const DWORD code = ::GetLastError();
  std::error_code ignored;
  if (code == ERROR_ALREADY_EXISTS && fs::is_directory(platform::status(path, ignored))) return false;
  throw fs::filesystem_error("cannot create the folder", path, cause_of_failure(static_cast<int>(code), path));
}

bool create_directories(const fs::path& path) {
  try {
    return make_folders(path);
  } catch (const fs::filesystem_error& e) {
    // As on Linux, the failure names the folder asked for.
    throw fs::filesystem_error("cannot create the folders", path, e.code());
  }
}

std::vector<fs::path> list_folder(const fs::path& folder) { return list_folder_ending_with(folder, ""); }

std::vector<fs::path> list_folder_ending_with(const fs::path& folder, std::string_view ending) {
  std::vector<fs::path> names;
  for (FoundEntry& entry : find_entries(folder)) {
    if (path_text(entry.name).ends_with(ending)) names.push_back(std::move(entry.name));
  }
  return names;
}

bool remove(const fs::path& path, std::error_code& error) {
  error.clear();
  try {
    const std::optional<DWORD> attributes = attributes_if_there(path);
    if (attributes) remove_entry(path, *attributes);
    return attributes.has_value();
  } catch (const fs::filesystem_error& e) {
    error = e.code();
    return false;
  }
}

void remove_all(const fs::path& path) {
  if (const std::optional<DWORD> attributes = attributes_if_there(path)) remove_tree(path, *attributes);
}

void remove_all(const fs::path& path, std::error_code& error) {
  error.clear();
  try {
    platform::remove_all(path);
  } catch (const fs::filesystem_error& e) {
    error = e.code();
  }
}

void rename(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  if (!::MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = last_cause(too_long(from) ? from : to);
  }
}

void resize_file(const fs::path& path, std::uintmax_t size, std::error_code& error) {
  error.clear();
  const FileHandle file(reinterpret_cast<std::intptr_t>(
      ::CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  const HANDLE handle = reinterpret_cast<HANDLE>(file.get());
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  if (handle == INVALID_HANDLE_VALUE || !::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(handle)) {
    error = last_cause(path);
  }
}

}  // namespace platform
