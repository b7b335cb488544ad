// Writes ZIP archives byte by byte, for fixtures that ordinary tools will not
// make: raw name bytes, odd flags, a wrong CRC, duplicate names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct ZipEntrySpec {
  std::string name;               // the stored name bytes, as they are
  std::string data;               // the member's uncompressed content
  std::uint16_t method = 0;       // 0 stored, 8 Deflate; any other with `stored`
  std::uint16_t flags = 0;        // general-purpose flags
  std::optional<std::string> stored;  // the compressed bytes, where the builder cannot make them
  std::optional<std::uint32_t> crc;   // the stored CRC-32; that of `data` by default
};

// The bytes of a ZIP archive holding `entries` in this order.
std::string build_zip(const std::vector<ZipEntrySpec>& entries);

// Shorthand: stored members from (name, content) pairs.
std::string build_zip(std::initializer_list<std::pair<std::string, std::string>> files);
