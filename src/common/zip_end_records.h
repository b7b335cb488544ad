// The records that close a ZIP archive after its central directory, as the
// reader builds them for the one-entry views it hands libzip. (The writer of
// data3.pak builds its own with its other records, in output/zip_records.h.)
#pragma once

#include <cstdint>
#include <string>

// The end records for a central directory of `size` bytes holding `count`
// entries at `offset`: with `zip64`, the ZIP64 end record and its locator,
// then the classic end record, in which every number too large for its field
// carries the all-ones mark that sends readers to the ZIP64 record.
std::string zip_end_records(std::uint64_t count, std::uint64_t size, std::uint64_t offset, bool zip64);
