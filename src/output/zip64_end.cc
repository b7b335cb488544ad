#include "output/zip64_end.h"

#include <array>
#include <fstream>
#include <stdexcept>
#include <string>

#include "common/types.h"

namespace {

constexpr std::uint32_t END_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIG = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t LOCATOR_SIZE = 20;
constexpr std::uint16_t ZIP64_VERSION = 45;

std::uint64_t read_le(const char* at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
  return value;
}

void append_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::runtime_error archive_error(const std::filesystem::path& path, const std::string& what) {
  return std::runtime_error("cannot finish the member count of '" + path_text(path) + "': " + what);
}

// ZIP64 end record, locator and a classic end record pointing to them, for
// a central directory of `size` bytes at `offset`.
std::string zip64_tail(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  std::string tail;
  append_le(tail, ZIP64_END_SIG, 4);
  append_le(tail, 44, 8);  // the size of the rest of the record
  append_le(tail, ZIP64_VERSION, 2), append_le(tail, ZIP64_VERSION, 2);
  append_le(tail, 0, 4), append_le(tail, 0, 4);  // this disk, the directory's disk
  append_le(tail, count, 8), append_le(tail, count, 8);
  append_le(tail, size, 8), append_le(tail, offset, 8);
  append_le(tail, ZIP64_LOCATOR_SIG, 4);
  append_le(tail, 0, 4), append_le(tail, offset + size, 8), append_le(tail, 1, 4);
  append_le(tail, END_SIG, 4);
  append_le(tail, 0, 2), append_le(tail, 0, 2);
  append_le(tail, 0xFFFF, 2), append_le(tail, 0xFFFF, 2);
  append_le(tail, size, 4), append_le(tail, offset, 4);
  append_le(tail, 0, 2);  // no comment
  return tail;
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
  const char* end = last.data() + LOCATOR_SIZE;
  if (!file || read_le(end, 4) != END_SIG || read_le(end + 20, 2) != 0) throw archive_error(path, "no end record");
  if (read_le(last.data(), 4) == ZIP64_LOCATOR_SIG) return;
  const std::uint64_t size = read_le(end + 12, 4), offset = read_le(end + 16, 4);
  if (offset + size + END_SIZE != static_cast<std::uint64_t>(length)) throw archive_error(path, "gap before the end");
  const std::string tail = zip64_tail(member_count, size, offset);
  file.seekp(static_cast<std::streamoff>(offset + size));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  file.flush();
  if (!file) throw archive_error(path, "write failed");
}
