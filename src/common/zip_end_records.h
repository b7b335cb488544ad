// The records that close a ZIP archive after its central directory. The
// reader builds them for the one-entry views it hands libzip, the writer for
// archives whose member count minizip cannot record.
#pragma once

#include <cstdint>
#include <string>

// The end records for a central directory of `size` bytes holding `count`
// entries at `offset`: with `zip64`, the ZIP64 end record and its locator,
// then the classic end record, in which every number too large for its field
// carries the all-ones mark that sends readers to the ZIP64 record.
std::string zip_end_records(std::uint64_t count, std::uint64_t size, std::uint64_t offset, bool zip64);
