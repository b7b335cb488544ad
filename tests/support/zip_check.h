// Independent readers of the containers the program writes: a walker over
// the raw bytes that insists on the exact layout data3.pak must have, and the
// system's Info-ZIP `unzip -t`, 7-Zip and Python's zipfile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct WalkedMember {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dos_date_time = 0;  // date in the high half
  std::uint64_t uncompressed_size = 0;
  bool zip64_field = false;
  std::string content;  // inflated; left empty above 64 MiB (the CRC is still checked)
  std::uint64_t local_header_offset = 0;
  std::uint64_t data_end = 0;  // offset just past the member's compressed data
};

struct WalkedZip {
  std::vector<WalkedMember> members;
  bool zip64_end_records = false;
};

// Walks the archive at `path` front to back and throws std::runtime_error,
// saying where, at the first thing that is not so: local headers back to back
// from offset 0, flags 0 apart from bit 11, method 8, CRC and sizes in the
// local header and no data descriptor, no extra field but a ZIP64 one, data
// that inflates to the stated size and CRC; then a central directory in the
// same order agreeing with the local headers, without comments; then the end
// record (after the ZIP64 end record and locator, where present), and nothing
// after it.
WalkedZip walk_zip(const std::filesystem::path& path);

// The exit status of `unzip -tq` on `path`, with its output for a failure
// message in `output`.
int unzip_test(const std::filesystem::path& path, std::string* output = nullptr);

// The exit status of 7-Zip's `7zz t` on `path`, with its output in `output`.
int sevenzip_test(const std::filesystem::path& path, std::string* output = nullptr);

// The exit status of Python's zipfile reading every member of `path` and
// checking its CRC-32 (ZipFile.testzip), with its output in `output`.
int python_zipfile_test(const std::filesystem::path& path, std::string* output = nullptr);

// The bytes of the archive at `path` (as walk_zip accepts it) with the
// MS-DOS time and date of every local header and central-directory entry
// set to zero, so that archives written at different moments compare equal
// when all else is.
std::string bytes_without_time_stamps(const std::filesystem::path& path);
