/*
 * Builds the texts of failures: causes that include a decoder's code or a pair of CRCs, and the
 * messages that set a cause behind the archive's path and, where one is concerned, the member's
 * name.
 */
#include "sevenz/failure.h"

#include <cstdio>

#include "common/path_text.h"

namespace seven_zip_cause {

std::string lzma_failed(int code) { return "Decompression failed(" + std::to_string(code) + ")"; }

std::string inflate_failed(int code) { return "File decompression failed (" + std::to_string(code) + ")"; }

std::string bad_crc(std::uint32_t got, std::uint32_t expected) {
  // Large enough: two CRCs of eight hex digits make 46 characters and the terminating zero.
  char text[64];
  std::snprintf(text, sizeof text, "7-Zip bad CRC: 0x%lx should be 0x%lx", static_cast<unsigned long>(got),
                static_cast<unsigned long>(expected));
  return text;
}

}  // namespace seven_zip_cause

std::string seven_zip_archive_failure(const std::filesystem::path& path, std::string_view cause) {
  return "cannot read 7z archive '" + path_text(path) + "': " + std::string(cause);
}

std::string seven_zip_member_failure(const std::filesystem::path& path, std::string_view member,
                                     std::string_view cause) {
  return "cannot read '" + std::string(member) + "' from 7z archive '" + path_text(path) + "': " + std::string(cause);
}
