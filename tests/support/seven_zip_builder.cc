/*
 * Builds a 7z archive in memory as one string. build_7z joins the files' data, and header_of
 * describes it; both walk build.files in the same order, so data, sizes, names and flags pair up
 * by position. seven_zip_archive then puts the start header in front. Replaced names, flags and
 * counts go in unchecked, under CRCs that still match.
 */
#include "support/seven_zip_builder.h"

#include <zlib.h>

#include <algorithm>

#include "common/utf8.h"

namespace {

std::string little_endian(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

std::uint32_t crc_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The first flag is the top bit of the first byte, and unused low bits stay zero: {true, false,
// true} packs to 0xA0.
std::string bits(const std::vector<bool>& flags) {
  std::string packed((flags.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) packed[i / 8] = static_cast<char>(packed[i / 8] | (0x80 >> (i % 8)));
  }
  return packed;
}

std::vector<const SevenZipBuilderFile*> with_data(const SevenZipBuild& build) {
  std::vector<const SevenZipBuilderFile*> files;
  for (const SevenZipBuilderFile& file : build.files) {
    if (file.data) files.push_back(&file);
  }
  return files;
}

// One Copy folder of all the data, split into a stream per file.
std::string streams_info(const std::vector<const SevenZipBuilderFile*>& files, std::uint64_t packed) {
  std::string info = "\x06" + seven_zip_number(0) + seven_zip_number(1) + "\x09" + seven_zip_number(packed) + '\0';
  // Copy's one-byte id is zero, so its literal needs a length, or it would end there. Copy changes
  // no sizes, so the unpacked size is the packed size again.
  info += std::string("\x07\x0B", 2) + seven_zip_number(1) + '\0' + std::string("\x01\x00", 2) + "\x0C" +
          seven_zip_number(packed) + '\0';
  info += "\x08\x0D" + seven_zip_number(files.size());
  // The last size is left out, as a reader gets it from the folder's total: of 5, 7 and 9 only 5
  // and 7 are written, and 21 - 12 leaves 9.
  if (files.size() > 1) {
    info += "\x09";
    for (std::size_t i = 0; i + 1 < files.size(); ++i) info += seven_zip_number(files[i]->data->size());
  }
  info += "\x0A\x01";
  for (const SevenZipBuilderFile* file : files) info += little_endian(crc_of(*file->data), 4);
  return info + '\0' + '\0';
}

// The second set of flags has a bit only for files without a stream. A file with data, a directory
// and an empty file give 0, 1, 1 (0x60), then 0, 1 (0x40).
std::string empty_stream_properties(const SevenZipBuild& build) {
  std::vector<bool> empty_stream, empty_file;
  for (const SevenZipBuilderFile& file : build.files) {
    empty_stream.push_back(!file.data);
    if (!file.data) empty_file.push_back(!file.is_directory);
  }
  if (empty_file.empty()) return {};
  std::string properties = seven_zip_property(0x0E, bits(empty_stream));
  if (std::find(empty_file.begin(), empty_file.end(), true) != empty_file.end()) {
    properties += seven_zip_property(0x0F, bits(empty_file));
  }
  return properties;
}

std::string names_property(const SevenZipBuild& build) {
  std::string body(1, '\0');
  for (const SevenZipBuilderFile& file : build.files) {
    for (const char16_t unit : file.name) body += little_endian(unit, 2);
    body += std::string(2, '\0');
  }
  return seven_zip_property(0x11, body);
}

std::string attributes_property(const SevenZipBuild& build) {
  std::vector<bool> defined;
  std::string values;
  for (const SevenZipBuilderFile& file : build.files) {
    defined.push_back(file.attributes.has_value());
    if (file.attributes) values += little_endian(*file.attributes, 4);
  }
  if (values.empty()) return {};
  // The first zero says that not all are defined, so the bits follow even when all are; the
  // second, that the values are not external.
  return seven_zip_property(0x15, std::string(1, '\0') + bits(defined) + '\0' + values);
}

std::string header_of(const SevenZipBuild& build, std::uint64_t packed) {
  std::string header = "\x01";
  if (!build.archive_properties.empty()) header += "\x02" + build.archive_properties + '\0';
  const auto files = with_data(build);
  if (!files.empty()) header += "\x04" + streams_info(files, packed);
  header += "\x05" + seven_zip_number(build.file_count.value_or(build.files.size())) + build.first_properties +
            build.empty_flags.value_or(empty_stream_properties(build)) + build.names.value_or(names_property(build)) +
            attributes_property(build) + build.last_properties + '\0';
  return header + '\0';
}

}  // namespace

std::string build_7z(const SevenZipBuild& build) {
  std::string packed;
  for (const SevenZipBuilderFile* file : with_data(build)) packed += *file->data;
  return seven_zip_archive(packed, header_of(build, packed.size()));
}

std::string seven_zip_archive(std::string_view packed, std::string_view header) {
  // These 20 bytes end the 32-byte start header. The header's offset counts from there, so it
  // equals the packed size.
  const std::string start =
      little_endian(packed.size(), 8) + little_endian(header.size(), 8) + little_endian(crc_of(header), 4);
  return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + little_endian(crc_of(start), 4) + start + std::string(packed) +
         std::string(header);
}

// Leading one bits in the first byte count the bytes that follow, lowest first; its other bits
// hold the value's top. 300 becomes 81 2C.
std::string seven_zip_number(std::uint64_t value) {
  int extra = 0;
  while (extra < 8 && value >= (std::uint64_t{1} << (7 * (extra + 1)))) ++extra;
  // With eight extra bytes the first is 0xFF and has no room for value bits; shifting by 64 would
  // be undefined.
  const auto high = extra == 8 ? 0 : static_cast<unsigned>(value >> (8 * extra));
  std::string bytes(1, static_cast<char>(((0xFF00u >> extra) & 0xFF) | high));
  for (int i = 0; i < extra; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string seven_zip_property(std::uint64_t id, std::string_view body) {
  return seven_zip_number(id) + seven_zip_number(body.size()) + std::string(body);
}

std::u16string utf16_of(std::string_view text) {
  std::u16string units;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = next_code_point(text, pos);
    if (cp < 0x10000) {
      units += static_cast<char16_t>(cp);
    } else {
      // A surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return units;
}
