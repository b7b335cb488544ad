// How the 7z reader words what fails: one form for the archive, one for a
// member, each naming the file; and the causes, in the words the program
// has always printed for them (libarchive's, which read every 7z archive
// once), so that damage reads the same whichever decoder meets it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure in a 7z archive's header or data, carrying its cause only: the
// reader adds the names of the archive and of the member.
struct SevenZipError : std::runtime_error {
  // Damaged data spoils what its decoder was producing when it noticed, so
  // that piece is lost; data that merely ends early, or a read of the file
  // that failed, keeps every byte before.
  enum class Kind { damaged_data, ends_here };

  explicit SevenZipError(const std::string& cause, Kind kind = Kind::ends_here)
      : std::runtime_error(cause), kind(kind) {}
  Kind kind;
  // For damaged data: where in the folder's stream the decoder that
  // noticed it was decoding when it did, as far as one knows.
  std::optional<std::uint64_t> offset;
};

namespace seven_zip_cause {

inline constexpr const char* NOT_AN_ARCHIVE = "Unrecognized archive format";
// A header whose parts disagree or lie outside the file, data that ends
// before a decoder's declared size.
inline constexpr const char* DAMAGED = "Damaged 7-Zip archive";
// A size of 2^63 or more, or a file that ends before its header begins.
inline constexpr const char* TRUNCATED = "damaged or truncated 7z data";
// A file that ends inside its header.
inline constexpr const char* MALFORMED = "Malformed 7-Zip archive";
// Stored data shorter than its declared size; a file that ends where its
// header begins.
inline constexpr const char* TRUNCATED_BODY = "Truncated 7-Zip file body";
inline constexpr const char* ENCRYPTED_CONTENT = "The file content is encrypted, but currently not supported";
inline constexpr const char* ENCRYPTED_HEADER = "The archive header is encrypted, but currently not supported";
inline constexpr const char* BZIP2_FAILED = "bzip decompression failed";

// liblzma refused the data with `code` (an lzma_ret).
std::string lzma_failed(int code);
// zlib refused the data with `code`.
std::string inflate_failed(int code);
// A member whose bytes sum to CRC-32 `got` instead of `expected`.
std::string bad_crc(std::uint32_t got, std::uint32_t expected);

}  // namespace seven_zip_cause

// "cannot read 7z archive '<path>': <cause>"
std::string seven_zip_archive_failure(const std::filesystem::path& path, std::string_view cause);
// "cannot read '<member>' from 7z archive '<path>': <cause>"
std::string seven_zip_member_failure(const std::filesystem::path& path, std::string_view member,
                                     std::string_view cause);
