/*
 * Makes archives with the host's 7zz and zip, reads them back with 7zz, and falsifies the headers
 * of finished 7z archives. Files are first laid out in a staging folder, which is then packed from
 * within, so that member names are relative to it. The header edits load the whole archive, find a
 * byte pattern that must occur exactly once, replace it and mend the start header. They need a
 * plain header that is last in the archive.
 */
#include "support/seven_zip_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/path_text.h"
#include "support/host_command.h"
#include "support/seven_zip_builder.h"
#include "support/temp_dir.h"

namespace {

std::string quoted(const std::filesystem::path& path) { return shell_quoted(host_path(path)); }

// The command's output is dropped, so its exit status alone tells of a failure. ASSERT_EQ leaves
// only this function: the test is marked as failed, but the caller goes on.
void run_in_folder(const std::filesystem::path& folder, const std::string& command) {
  // Names outside ASCII need a UTF-8 locale in the host's tools too.
  const std::string line = "cd " + quoted(folder) + " && LC_ALL=C.UTF-8 " + command + " >/dev/null";
  ASSERT_EQ(run_host_command(line).status, 0) << line;
}

std::uint32_t crc_of(const std::string& bytes, std::size_t from, std::size_t length) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + from), static_cast<uInt>(length)));
}

// Goes from the highest byte down: 2C 01 in two bytes gives 1, then 0x12C, which is 300. Without
// the cast, a byte of 0x80 or more could be sign-extended and spoil the higher bits.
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
  // The second search starts one byte on, so overlapping occurrences count as two.
  if (at == std::string_view::npos || area.find(pattern, at + 1) != std::string_view::npos) return std::string::npos;
  return from + at;
}

// Puts the header of `header_size` bytes at `header` in the start header's
// place and size, and mends the CRCs of both.
void mend_header(std::string& bytes, std::size_t header, std::size_t header_size) {
  // The stored offset counts from the end of the 32-byte start header, not from the start of the
  // archive.
  for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<char>(static_cast<std::uint64_t>(header - 32) >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[20 + i] = static_cast<char>(static_cast<std::uint64_t>(header_size) >> (8 * i));
  put_little_endian32(bytes, 28, crc_of(bytes, header, header_size));
  // This must come last: the 20 bytes it covers, 12 to 31, hold the offset, the size and the
  // header's CRC, all just written.
  put_little_endian32(bytes, 8, crc_of(bytes, 12, 20));
}

}  // namespace

void make_7z(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& options) {
  TempDir staging;
  for (const auto& [name, content] : files) {
    // Through u8string the name is taken as UTF-8 on every platform; a narrow string would be read
    // in the system's code page on Windows.
    write_file(staging.path() / std::filesystem::path(std::u8string(name.begin(), name.end())), content);
  }
  pack_7z_from_folder(staging.path(), archive, options);
}

std::vector<std::string> names_listed_by_7zz(const std::filesystem::path& archive) {
  // The newline in front lets a Path on the very first line match as well. The status is not
  // looked at, so a failed listing shows only in the names that are returned.
  const std::string listing = "\n" + run_host_command("LC_ALL=C.UTF-8 7zz l -ba -slt " + quoted(archive)).output;
  std::vector<std::string> names;
  std::size_t pos = 0;
  while ((pos = listing.find("\nPath = ", pos)) != std::string::npos) {
    // Skips the eight characters of the pattern. The newline that ends a name is left in place,
    // since it also begins the next match.
    pos += 8;
    const std::size_t end = listing.find('\n', pos);
    names.push_back(listing.substr(pos, end - pos));
  }
  return names;
}

void make_host_links(const std::filesystem::path& staging, const std::vector<LinkSpec>& links) {
  for (const LinkSpec& link : links) {
    const std::string name = shell_quoted(link.name);
    // The folders above a link are made first, as ln does not make them. The target need not
    // exist, so dangling links can be made too.
    run_in_folder(staging, "mkdir -p \"$(dirname " + name + ")\" && ln -s " + shell_quoted(link.target) + " " + name);
  }
}

void pack_7z_from_folder(const std::filesystem::path& staging, const std::filesystem::path& archive,
                         const std::string& options) {
  // The archive's path is made absolute because the command runs inside the staging folder, where
  // a relative one would lead elsewhere. The options go in unquoted, so they may hold several
  // switches, and the caller must quote what the shell would change.
  run_in_folder(staging, "7zz a -bso0 -bsp0 -t7z -snl " + options + " " +
                             quoted(std::filesystem::absolute(archive)) + " .");
}

void pack_zip_from_folder(const std::filesystem::path& staging, const std::filesystem::path& archive) {
  run_in_folder(staging, "zip -q -r -y " + quoted(std::filesystem::absolute(archive)) + " .");
}

void declare_7z_member_size(const std::filesystem::path& archive, std::uint8_t stored_size,
                            std::uint64_t declared_size, std::optional<std::uint32_t> crc) {
  // From 0x80 on, 7z's number form takes more than one byte, and the pattern below ends in a
  // single size byte.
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
  // The size byte follows the seven fixed bytes of the pattern. Declaring 300 puts 81 2C in its
  // place, so the header grows by one byte; the member's data stays as it was.
  bytes.replace(size_at + 7, 1, number);
  const std::size_t header_size = stored_header_size + number.size() - 1;
  if (crc) {
    // The sub-streams' digests: all defined, one CRC-32.
    const std::size_t crc_at = only_occurrence(bytes, header, header_size, std::string("\x08\x0A\x01", 3));
    ASSERT_NE(crc_at, std::string::npos) << "no single member CRC in the header";
    put_little_endian32(bytes, crc_at + 3, *crc);
  }
  mend_header(bytes, header, header_size);
  // Written only after every check has passed, so a failed one leaves the archive on disk
  // untouched.
  write_file(archive, bytes);
}

void patch_7z_header(const std::filesystem::path& archive, std::string_view from, std::string_view to) {
  std::string bytes = read_file(archive);
  ASSERT_GE(bytes.size(), 32u);
  const std::size_t header = 32 + little_endian_at(bytes, 12, 8);
  const std::size_t header_size = little_endian_at(bytes, 20, 8);
  ASSERT_EQ(header + header_size, bytes.size()) << "the header is not last in the archive";
  const std::size_t at = only_occurrence(bytes, header, header_size, std::string(from));
  ASSERT_NE(at, std::string::npos) << "the header does not hold the bytes to replace exactly once";
  bytes.replace(at, from.size(), to);
  // The replacement may differ in length: with 3 bytes replaced by 5, a header of 100 bytes is
  // recorded as 102.
  mend_header(bytes, header, header_size + to.size() - from.size());
  write_file(archive, bytes);
}

std::map<std::string, std::string> extracted_by_7zz(const std::filesystem::path& archive) {
  TempDir out;
  run_in_folder(out.path(), "7zz x -y -bso0 -bsp0 -snl " + quoted(std::filesystem::absolute(archive)));
  const std::string listing =
      run_host_command("cd " + quoted(out.path()) + " && find . -mindepth 1 \\( -type l -printf 'L%P\\n' \\) -o " +
                       "\\( -type f -printf 'F%P\\n' \\)")
          .output;
  std::map<std::string, std::string> contents;
  // Each line is a type letter and a path: "Fa.txt" ends at 6, so the name is the 5 characters
  // from 1 on. Directories are not listed, and a name must not hold a newline.
  for (std::size_t pos = 0, end; (end = listing.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string name = listing.substr(pos + 1, end - pos - 1);
    const std::string readlink = "cd " + quoted(out.path()) + " && readlink -n " + shell_quoted(name);
    // A link maps to its target's text, without an added newline; reading it as a file would
    // follow it.
    contents[name] = listing[pos] == 'F' ? read_file(out.path() / utf8_path(name)) : run_host_command(readlink).output;
  }
  return contents;
}
