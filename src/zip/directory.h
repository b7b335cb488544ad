// The central directory of a ZIP archive, read straight from its records at
// the place the end records name (directory_location.h): the fixed part of
// every entry and its name bytes. The listing holds every entry the
// directory's size holds: writers without ZIP64 store the end record's count
// modulo 65,536, so a lower count drops nothing, while a higher one means
// entries are missing and the directory counts as damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_source.h"
#include "zip/name.h"

namespace zip {

struct DirectoryEntry {
  std::uint64_t record_offset = 0;  // where the entry's directory record starts in the container
  std::uint64_t name_offset = 0;    // where its name bytes start in Directory::name_bytes
  // The uncompressed size its record declares, for a caller that plans the
  // work before reading the member; unchecked against the local header.
  std::uint64_t declared_size = 0;
  std::uint32_t record_size = 0;
  std::uint16_t name_length = 0;
  bool utf8_name = false;            // how its name bytes are decoded (choose_name)
  bool declared_size_known = false;  // false when the record's ZIP64 field lacks it
};

// Compact on purpose: an archive may list hundreds of thousands of entries,
// and for each only its name bytes and a few figures are kept; the rest of
// an entry's record is read again when its member is read.
struct Directory {
  std::string name_bytes;  // every entry's chosen name bytes, end to end
  std::vector<DirectoryEntry> entries;  // in directory order
  // The first name flagged as UTF-8 that is not valid UTF-8, as stored, if
  // any: an archive the reader refuses, though its records are whole.
  std::optional<std::string> invalid_utf8_name;

  NameBytes name_of(const DirectoryEntry& entry) const {
    return {std::string_view(name_bytes).substr(static_cast<std::size_t>(entry.name_offset), entry.name_length),
            entry.utf8_name};
  }
};

// The least stretch of the container that an entry's member takes, from its
// directory record alone: from its local header's offset, the header's fixed
// part and then the compressed data (the header's own name and extra field
// are not counted, since the local header is not read for it).
struct MemberSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // one past the span; saturated rather than wrapped
  std::size_t entry = 0;  // its position in the directory
};

// Every entry of the central directory, in its order, reading the directory
// piece by piece; given `spans`, also the span of every entry whose record
// gives its offset and compressed size (one that does not cannot be read at
// all). Throws std::runtime_error when the records are missing or damaged.
// Given `only` instead of `spans`, keeps just the entries whose name it
// matches: every record is read and checked all the same, but a directory
// of many entries is not held for the sake of one.
Directory read_directory(const ByteSource& source, std::vector<MemberSpan>* spans = nullptr,
                                const NameMatcher* only = nullptr);

// Two entries whose members overlap: the first two, in the order of their
// offsets, where an entry's span reaches beyond the next one's start, or
// where two start at one offset. Members that share stored data let a small
// archive unpack into many times its size, and no writer makes them. Sorts
// `spans`; an entry whose span ends exactly where the next starts is fine.
std::optional<std::pair<std::size_t, std::size_t>> find_overlapping_members(std::vector<MemberSpan>& spans);

}  // namespace zip
