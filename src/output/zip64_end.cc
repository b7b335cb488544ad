/*
 * Reads the last 42 bytes of a finished archive to find its end record, then overwrites that
 * record in place with a longer tail built by zip_end_records, leaving the members and central
 * directory untouched.
 */
#include "output/zip64_end.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/little_endian.h"
#include "common/types.h"
#include "common/zip_end_records.h"

namespace {

constexpr std::uint32_t END_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t LOCATOR_SIZE = 20;

std::runtime_error archive_error(const std::filesystem::path& path, const std::string& what) {
  return std::runtime_error("cannot finish the member count of '" + path_text(path) + "': " + what);
}

}  // namespace

void add_zip64_end_records(const std::filesystem::path& path, std::uint64_t member_count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (!file || length < static_cast<std::streamoff>(END_SIZE + LOCATOR_SIZE)) throw archive_error(path, "too short");
  std::array<char, LOCATOR_SIZE + END_SIZE> last{};
  file.seekg(length - static_cast<std::streamoff>(last.size()));
  file.read(last.data(), last.size());
  // Where a ZIP64 locator would lie, then the end record.
  const std::string_view bytes(last.data(), last.size());
  constexpr std::size_t end = LOCATOR_SIZE;
  // The comment length must be 0, because the end record is looked for only in the file's last 22
  // bytes.
  if (!file || read_le(bytes, end, 4) != END_SIG || read_le(bytes, end + 20, 2) != 0) {
    throw archive_error(path, "no end record");
  }
  if (read_le(bytes, 0, 4) == ZIP64_LOCATOR_SIG) return;
  const std::uint64_t size = read_le(bytes, end + 12, 4), offset = read_le(bytes, end + 16, 4);
  // Directory offset, directory size and the 22-byte record must add up to the file length, so
  // offset + size is where the old record starts. Both are 32-bit values, so the 64-bit sum cannot
  // wrap.
  if (offset + size + END_SIZE != static_cast<std::uint64_t>(length)) throw archive_error(path, "gap before the end");
  const std::string tail = zip_end_records(member_count, size, offset, true);
  file.seekp(static_cast<std::streamoff>(offset + size));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  // Flushing first makes a failed buffered write show in the stream state tested next.
  file.flush();
  if (!file) throw archive_error(path, "write failed");
}
