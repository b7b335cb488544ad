/*
 * Builds member sources from a working copy or from bytes in memory, and reads their content back.
 * Both builders convert the time to its MS-DOS form before they open or copy the content, so a
 * time out of range fails first. The header's size is then taken from that same byte source, and a
 * file that shrinks afterwards is noticed in read().
 */
#include "zip/member_source.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/path_text.h"
#include "common/platform_files.h"

namespace zip {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t REGULAR_FILE_MODE = 0100000;
constexpr fs::perms SCRIPT_PERMISSIONS =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

// The mask keeps the twelve permission bits, so that nothing else in `perms` reaches the file-type
// bits above them: 0644 gives 0100644.
std::uint32_t regular_file_mode(fs::perms perms) {
  return REGULAR_FILE_MODE | (static_cast<std::uint32_t>(perms) & 07777);
}

std::uint32_t checked_dos_time(std::time_t when, const std::string& whose) {
  const std::optional<std::uint32_t> dos = dos_date_time(when);
  if (!dos) {
    throw std::runtime_error(whose + " lies outside the years 1980 to 2107, which a ZIP member cannot record");
  }
  return *dos;
}

// The file clock's epoch is up to the implementation, so the time goes through the system clock
// before it becomes a time_t.
std::time_t modification_time(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type when = platform::last_write_time(path, error);
  if (error) throw fs::filesystem_error("cannot read the modification time of the working copy", path, error);
  return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
}

fs::file_status regular_file_status(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = platform::status(path, error);
  if (error) throw fs::filesystem_error("cannot read the status of the working copy", path, error);
  if (!fs::is_regular_file(status)) {
    // The status call succeeded here, so there is no system error to pass on and a code is
    // supplied.
    throw fs::filesystem_error("the working copy is not a regular file", path,
                               std::make_error_code(std::errc::invalid_argument));
  }
  return status;
}

}  // namespace

void MemberSource::read(std::uint64_t offset, char* buffer, std::size_t length) const {
  try {
    // Other failures of the byte source pass through unchanged.
    content.read_exactly(offset, buffer, length);
  } catch (const FileShrank&) {
    throw std::runtime_error("the working copy '" + path_text(file) + "' became shorter while it was copied");
  }
}

MemberSource file_member_source(std::string_view name, const fs::path& path) {
  const fs::file_status status = regular_file_status(path);
  const std::uint32_t dos_time =
      checked_dos_time(modification_time(path), "the modification time of '" + path_text(path) + "'");
  ByteSource content = file_byte_source(path);
  const std::uint64_t size = content.size;
  return {deflated_member_header(name, dos_time, regular_file_mode(status.permissions()), size), std::move(content), path, {}};
}

MemberSource bytes_member_source(std::string_view name, std::string_view bytes, std::time_t when) {
  const std::uint32_t dos_time = checked_dos_time(when, "the current time");
  // The source owns this copy, so `bytes` may go once the function returns.
  ByteSource content = memory_byte_source(std::string(bytes));
  const std::uint64_t size = content.size;
  return {deflated_member_header(name, dos_time, regular_file_mode(SCRIPT_PERMISSIONS), size), std::move(content), {}, {}};
}

}  // namespace zip
