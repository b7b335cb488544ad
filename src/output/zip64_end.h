// The ZIP64 end records for a member count the classic end record cannot
// hold. minizip writes them only for offsets beyond 4 GiB and otherwise
// leaves a count of 65535 or more cut down to 0xFFFF, which hides members
// from readers that trust the count.
#pragma once

#include <cstdint>
#include <filesystem>

// The member count from which the classic field no longer serves (0xFFFF
// itself tells readers to look for the ZIP64 record).
inline constexpr std::uint64_t ZIP64_COUNT_FROM = 0xFFFF;

// Puts the ZIP64 end record and its locator in front of the end record of
// the finished archive at `path`, which holds `member_count` members, unless
// it has them already. Throws when the archive cannot be read or written.
void add_zip64_end_records(const std::filesystem::path& path, std::uint64_t member_count);
