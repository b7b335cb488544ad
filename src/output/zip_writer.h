// A ZIP archive written front to back: every member Deflate-compressed at
// zlib's default level, its CRC and sizes patched into the local header (no
// data descriptor), ZIP64 records only where a size, an offset or the member
// count needs them. The archive is finished (central directory and end
// record) on every way out, so whatever happens the file holds a readable
// archive of the members written so far.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// MS-DOS time (low 16 bits) and date (high 16 bits) of a local time; nothing
// when the year lies outside 1980 to 2107, which the date field cannot hold.
std::optional<std::uint32_t> dos_date_time(std::time_t when);

// Whether a member name needs the UTF-8 name flag: any byte outside ASCII.
bool needs_utf8_flag(std::string_view name);

class ZipWriter {
 public:
  // Creates a new archive file at `path`, replacing nothing: the caller has
  // made sure nothing stands there.
  explicit ZipWriter(const std::filesystem::path& path);
  // Finishes the archive if close() has not; errors are dropped here, since
  // this runs while a failure or an interrupt is already on its way.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds a member holding `bytes`, stamped with local time `when`.
  void add_bytes(std::string_view name, std::string_view bytes, std::time_t when);

  // Adds a member holding the file at `source`, stamped with the file's
  // modification time and read piece by piece. The file is checked and
  // opened before anything of the member is written.
  void add_file(std::string_view name, const std::filesystem::path& source);

  // Writes the central directory and the end record; throws when that fails.
  void close();

 private:
  void* zip_ = nullptr;  // minizip's zipFile
  std::filesystem::path path_;
  std::uint64_t members_ = 0;  // opened so far, each one in the central directory
};
