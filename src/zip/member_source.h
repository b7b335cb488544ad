// Where a member's bytes come from (a working copy on disk, or bytes held in
// memory, read through a byte source) together with what its headers say
// about them. Making a source checks everything that can be checked before
// any of the member is written: the file's status, that it opens, and that
// its time stamp fits the MS-DOS fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/byte_source.h"
#include "zip/deflate_blocks.h"
#include "zip/records.h"

namespace zip {

struct MemberSource {
  // Name, time stamp, mode, uncompressed size and zip64_sizes; the CRC, the
  // compressed size and the offset are filled in as the member is written.
  EntryHeader header;
  ByteSource content;          // header.uncompressed_size bytes
  std::filesystem::path file;  // the working copy they lie in; empty for bytes in memory

  // Reads exactly `length` bytes from `offset` of the content into `buffer`.
  // Any number of threads call it at once. Throws, naming the file, when
  // the bytes cannot be read or are no longer there.
  void read(std::uint64_t offset, char* buffer, std::size_t length) const;
  // Block `index` of the member's stream as it was compressed beforehand
  // by the writer's rule (member_blocks.h), for a source whose blocks were;
  // empty otherwise. Any number of threads call it at once.
  std::function<DeflatedBlock(std::uint64_t index)> precompressed;
};

// The working copy at `path` as member `name`, stamped with its local
// modification time and keeping its permission bits. Throws when it is
// missing, not a regular file, cannot be opened, or has a modification
// time outside the years 1980 to 2107.
MemberSource file_member_source(std::string_view name, const std::filesystem::path& path);

// Member `name` holding a copy of `bytes`, stamped with local time `when`
// (which fails like a file's modification time does).
MemberSource bytes_member_source(std::string_view name, std::string_view bytes, std::time_t when);

}  // namespace zip
