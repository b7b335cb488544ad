#include "support/seven_zip_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/host_command.h"
#include "support/temp_dir.h"

namespace {

std::string quoted(const std::filesystem::path& path) { return shell_quoted(host_path(path)); }

void run_in_folder(const std::filesystem::path& folder, const std::string& command) {
  // Names outside ASCII need a UTF-8 locale in the host's tools too.
  const std::string line = "cd " + quoted(folder) + " && LC_ALL=C.UTF-8 " + command + " >/dev/null";
  ASSERT_EQ(run_host_command(line).status, 0) << line;
}

std::uint32_t crc_of(const std::string& bytes, std::size_t from, std::size_t length) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + from), static_cast<uInt>(length)));
}

std::uint64_t little_endian_at(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void put_little_endian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The offset of the one occurrence of `pattern` in `bytes[from, from + length)`;
// npos when there is none or more than one.
std::size_t only_occurrence(const std::string& bytes, std::size_t from, std::size_t length,
                            const std::string& pattern) {
  const std::string_view area = std::string_view(bytes).substr(from, length);
  const std::size_t at = area.find(pattern);
  if (at == std::string_view::npos || area.find(pattern, at + 1) != std::string_view::npos) return std::string::npos;
  return from + at;
}

// `value` in 7z's number form: a first byte whose leading one bits count
// the little-endian bytes after it, and whose other bits hold the value's
// highest part.
std::string seven_zip_number(std::uint64_t value) {
  int extra = 0;
  while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1)))) ++extra;
  const auto high = extra == 8 ? 0 : static_cast<unsigned>(value >> (8 * extra));
  std::string bytes(1, static_cast<char>(((0xFF00u >> extra) & 0xFF) | high));
  for (int i = 0; i < extra; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace

void make_7z(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& options) {
  TempDir staging;
  for (const auto& [name, content] : files) {
    write_file(staging.path() / std::filesystem::path(std::u8string(name.begin(), name.end())), content);
  }
  pack_7z_from_folder(staging.path(), archive, options);
}

std::vector<std::string> names_listed_by_7zz(const std::filesystem::path& archive) {
  const std::string listing = "\n" + run_host_command("LC_ALL=C.UTF-8 7zz l -ba -slt " + quoted(archive)).output;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while ((pos = listing.find("\nPath = ", pos)) != std::string::npos) {
    pos += 8;
    const std::size_t end = listing.find('\n', pos);
    names.push_back(listing.substr(pos, end - pos));
  }
  return names;
}

void make_host_links(const std::filesystem::path& staging, const std::vector<LinkSpec>& links) {
  for (const LinkSpec& link : links) {
    const std::string name = shell_quoted(link.name);
    run_in_folder(staging, "mkdir -p \"$(dirname " + name + ")\" && ln -s " + shell_quoted(link.target) + " " + name);
  }
}

void pack_7z_from_folder(const std::filesystem::path& staging, const std::filesystem::path& archive,
                         const std::string& options) {
  run_in_folder(staging, "7zz a -bso0 -bsp0 -t7z -snl " + options + " " +
                             quoted(std::filesystem::absolute(archive)) + " .");
}

void pack_zip_from_folder(const std::filesystem::path& staging, const std::filesystem::path& archive) {
  run_in_folder(staging, "zip -q -r -y " + quoted(std::filesystem::absolute(archive)) + " .");
}

void declare_7z_member_size(const std::filesystem::path& archive, std::uint8_t stored_size,
                            std::uint64_t declared_size, std::optional<std::uint32_t> crc) {
  ASSERT_LT(stored_size, 0x80);
  std::string bytes = read_file(archive);
  ASSERT_GE(bytes.size(), 32u);
  const std::size_t header = 32 + little_endian_at(bytes, 12, 8);
  const std::size_t stored_header_size = little_endian_at(bytes, 20, 8);
  // The header is last in the archive, so a longer number moves nothing else.
  ASSERT_EQ(header + stored_header_size, bytes.size());
  // One folder, not external, one coder with a one-byte id (Copy), then its
  // unpack size: the member's size, as nothing splits the folder.
  const std::size_t size_at =
      only_occurrence(bytes, header, stored_header_size,
                      std::string("\x0B\x01\x00\x01\x01\x00\x0C", 7) + static_cast<char>(stored_size));
  ASSERT_NE(size_at, std::string::npos) << "not a one-member, stored, plain-header 7z archive";
  const std::string number = seven_zip_number(declared_size);
  bytes.replace(size_at + 7, 1, number);
  const std::size_t header_size = stored_header_size + number.size() - 1;
  for (int i = 0; i < 8; ++i) bytes[20 + i] = static_cast<char>(static_cast<std::uint64_t>(header_size) >> (8 * i));
  if (crc) {
    // The sub-streams' digests: all defined, one CRC-32.
    const std::size_t crc_at = only_occurrence(bytes, header, header_size, std::string("\x08\x0A\x01", 3));
    ASSERT_NE(crc_at, std::string::npos) << "no single member CRC in the header";
    put_little_endian32(bytes, crc_at + 3, *crc);
  }
  put_little_endian32(bytes, 28, crc_of(bytes, header, header_size));
  put_little_endian32(bytes, 8, crc_of(bytes, 12, 20));
  write_file(archive, bytes);
}
