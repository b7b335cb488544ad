// Writes a large base container for the benchmark: many incompressible
// stored members and, in the middle, the player-variables script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct BigPakLayout {
  std::uint64_t file_bytes = 0;
  std::uint64_t directory_bytes = 0;   // the central directory
  std::uint64_t script_bytes = 0;      // the script member's local header and data
};

// Writes `members` members of `member_size` bytes each, one of them
// `script_name` holding `script` (Deflate), streaming, so memory stays small.
BigPakLayout write_big_pak(const std::filesystem::path& path, std::uint32_t members, std::uint32_t member_size,
                           const std::string& script_name, const std::string& script);
