// An open 7z archive as the reader knows it once its header is read and
// checked: its entries in the archive's order, where each one's data lies,
// its folders (the coders and packed streams that decode into the entries'
// data, one after another), and its parts, the pieces of those folders
// that decode independently of each other: a folder whose only coder is
// LZMA2 in its blocks (lzma2_blocks.h), any other folder whole. Nothing in
// it changes once it is open, and its file is read by positional reads, so
// any number of threads decode its parts at once (part_decoder.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "sevenz/header.h"

// An entry as the listing shows it.
struct SevenZipEntry {
  // UTF-8, as stored (a folder's without a trailing slash). A symbolic link
  // is a file whose content is its target.
  std::string name;
  // An entry without a stream that is not an empty file, or one whose Unix
  // mode says it is a folder.
  bool is_directory = false;
  // The unpacked size the archive declares: exactly the bytes a read
  // delivers, known before any of them is decoded.
  std::uint64_t size = 0;
};

// Where an entry's data lies.
struct SevenZipMember {
  static constexpr std::size_t NO_FOLDER = std::numeric_limits<std::size_t>::max();

  std::size_t folder = NO_FOLDER;  // NO_FOLDER for an entry without a stream
  std::uint64_t offset = 0;        // in the folder's unpacked stream
  std::uint64_t size = 0;
  std::optional<std::uint32_t> crc;  // when the archive stores one
};

struct SevenZipFolderLayout {
  SevenZipFolder coders;
  std::vector<ByteRange> packed;     // where each of its packed streams lies in the file
  std::vector<std::size_t> members;  // the entries whose data it holds, in the order of their data
  bool own_decoder = true;           // false: only libarchive decodes its coders
  std::uint64_t memory = 0;          // what decoding it whole holds at its peak
};

// A piece of a folder's unpacked stream that decodes on its own.
struct SevenZipPart {
  std::size_t folder = 0;
  // The bytes of the file it reads (a block's decoder reads on into the
  // next block only where damage makes it ask for more).
  ByteRange packed;
  std::uint64_t offset = 0;  // where its bytes lie in the folder's unpacked stream
  std::uint64_t size = 0;
  // What its decoder holds at its peak: an LZMA dictionary (no larger than
  // the part, which it never looks back beyond), bzip2's blocks, ...
  std::uint64_t memory = 0;
  bool lzma2_block = false;  // decoded by an LZMA2 decoder of its own rather than by its folder's coders
};

struct SevenZipArchive {
  std::filesystem::path path;
  ByteSource source;
  std::vector<SevenZipEntry> entries;
  std::vector<SevenZipMember> members;  // one for each entry
  std::vector<SevenZipFolderLayout> folders;
  std::vector<SevenZipPart> parts;  // folder by folder, each folder's in the order of its stream
};

// Opens the 7z archive at `path` and reads and checks its header. Throws
// std::runtime_error, "cannot read 7z archive '<path>': <cause>", when it
// cannot be read, is no 7z archive, or its header is damaged or encrypted,
// or, for an archive with folders only libarchive decodes, when libarchive
// cannot open it or lists it otherwise. What decodes it points into it, so
// it must stay where it is while anything decodes it.
SevenZipArchive open_seven_zip_archive(const std::filesystem::path& path);

// The entry the byte at `offset` of folder `folder`'s unpacked stream
// belongs to: the one whose data holds it, or the first after it where it
// lies between (an empty stream, say), or the folder's last.
std::size_t member_at(const SevenZipArchive& archive, std::size_t folder, std::uint64_t offset);
