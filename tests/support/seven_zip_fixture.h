// 7z archives made at test time by the 7zz tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Packs `files` (relative path with '/' -> content) into a new 7z archive at
// `archive`, with 7zz's extra `options` (e.g. "-ms=on -m0=lzma2"). Fails the
// test when 7zz does.
void make_7z(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& options = "");

// The entry names in the order 7zz itself lists them.
std::vector<std::string> names_listed_by_7zz(const std::filesystem::path& archive);

// A symbolic link to put into a fixture: its path in the archive and the
// target it points to (UTF-8, need not exist).
struct LinkSpec {
  std::string name;
  std::string target;
};

// Makes `links` in the folder `staging`, through the host's own `ln`: a
// Windows build under Wine cannot make them itself.
void make_host_links(const std::filesystem::path& staging, const std::vector<LinkSpec>& links);

// Packs everything in `staging` into a new archive at `archive` with the
// host's tools, symbolic links stored as links: `7zz a -snl` for a 7z
// archive, `zip -y` for a ZIP archive.
void pack_7z_from_folder(const std::filesystem::path& staging, const std::filesystem::path& archive,
                         const std::string& options = "");
void pack_zip_from_folder(const std::filesystem::path& staging, const std::filesystem::path& archive);

// Changes the uncompressed size that the 7z archive at `archive` declares
// for its only member, from `stored_size` (below 128, a one-byte number) to
// `declared_size` (any, in as many bytes as 7z's number form needs), and,
// given `crc`, the CRC-32 the archive keeps for it; then mends the header's
// size and its own CRCs, so the archive still opens. The archive must come
// from make_7z with "-m0=copy -mhc=off" and hold one file of `stored_size`
// bytes. Fails the test when the header is not of that shape.
void declare_7z_member_size(const std::filesystem::path& archive, std::uint8_t stored_size,
                            std::uint64_t declared_size, std::optional<std::uint32_t> crc = std::nullopt);

// Replaces the one occurrence of `from` in the plain header of the 7z
// archive at `archive` (one from make_7z with "-mhc=off") by `to`, and mends
// the header's size and the CRCs, so that only what the change says is
// wrong. Fails the test when `from` is not there exactly once.
void patch_7z_header(const std::filesystem::path& archive, std::string_view from, std::string_view to);

// Every file of the archive at `archive` as `7zz x` extracts it, by its path
// in the archive: a file's bytes, a symbolic link's target. Fails the test
// when 7zz does.
std::map<std::string, std::string> extracted_by_7zz(const std::filesystem::path& archive);
