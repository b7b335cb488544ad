// 7z archives written byte by byte, for the tests that need headers 7-Zip's
// own tools do not write: properties of every kind, names no file system
// holds, flags that say what is not so. One Copy folder holds the data of
// the files that have some, one after another, each with its CRC; the
// header is plain (not packed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SevenZipBuilderFile {
  std::u16string name = {};                        // UTF-16 units, so that a name may hold what UTF-8 cannot say
  std::optional<std::string> data = std::nullopt;  // nothing: the file has no stream
  bool is_directory = false;                       // for one without a stream
  std::optional<std::uint32_t> attributes = std::nullopt;
};

struct SevenZipBuild {
  std::vector<SevenZipBuilderFile> files = {};
  std::string archive_properties = {};  // kArchiveProperties' properties as they are; none when empty
  std::string first_properties = {};    // file properties before the builder's own
  std::string last_properties = {};     // file properties after the builder's own
  // What the builder would write itself, replaced, for headers that say
  // what is not so.
  std::optional<std::string> names = std::nullopt;        // the kName property
  std::optional<std::string> empty_flags = std::nullopt;  // the kEmptyStream and kEmptyFile properties
  std::optional<std::uint64_t> file_count = std::nullopt;
};

std::string build_7z(const SevenZipBuild& build);

// An archive of `packed` data followed by the plain header `header`, under
// a start header that says so.
std::string seven_zip_archive(std::string_view packed, std::string_view header);

// `value` in 7z's number form.
std::string seven_zip_number(std::uint64_t value);

// A property: its id, the size of `body`, `body`.
std::string seven_zip_property(std::uint64_t id, std::string_view body);

// UTF-8 `text` as UTF-16 units.
std::u16string utf16_of(std::string_view text);
