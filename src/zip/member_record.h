// What the central directory records about one member, and where the
// member's stored data lies. The central directory's figures are the ones
// that count; of the local header in front of the data only its signature
// and the lengths of its own name and extra field are used, to step over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/byte_source.h"
#include "zip/directory.h"
#include "zip/records.h"

namespace zip {

// A central-directory record as it lies in the directory.
struct CentralRecord {
  // Its figures, the sizes and the offset taken from the ZIP64 field where
  // the classic fields hold the mark; nothing when that field lacks one.
  std::optional<EntryHeader> header;
  std::uint16_t flags = 0;  // whatever else the record holds
  std::string_view name;    // the stored name, pointing into the record's bytes
  std::string_view extra;   // the extra field, likewise
};

// The size of the central-directory record at the start of `bytes`: its
// fixed part, name, extra field and comment. Nothing when they are shorter
// than the fixed part or do not start with the central-header signature.
std::optional<std::size_t> central_record_size(std::string_view bytes);

// The record that `bytes` hold whole, as central_record_size() measures it.
CentralRecord read_central_record(std::string_view bytes);

// The data of the first block with `id` in the extra field `extra`, if any.
// A block whose length reaches beyond the field ends the search.
std::optional<std::string_view> extra_block(std::string_view extra, std::uint16_t id);

// The header of `entry`, read again from `archive`. Throws MemberError when
// its ZIP64 field is missing or too short, or the bytes there are no longer
// the whole record.
EntryHeader read_entry_header(const ByteSource& archive, const DirectoryEntry& entry);

// Where the stored data of the member lies in `archive`: right after its
// local header, `compressed_size` bytes. Throws MemberError when the local
// header is missing or damaged or the data reaches beyond the archive.
ByteRange member_data(const ByteSource& archive, const EntryHeader& header);

}  // namespace zip
