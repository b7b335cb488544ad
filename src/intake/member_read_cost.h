// What reading a member of a mod's archive costs, known before any of its
// bytes is read: how many bytes it delivers, and how much memory its
// decoding holds at its peak beyond the small buffers every read has. The
// memory decides how many reads may run side by side within a budget
// (memory_budget.h).
//
// A stored or Deflate ZIP member needs next to nothing. The others keep a
// dictionary or blocks that fill as data is decoded, so their memory is
// bounded by what the stream holds as well as by the format: bzip2's
// decoder, which holds 4 bytes for every byte of a block of at most 900 kB,
// the ZIP reader's trial LZMA dictionary, and, for a 7z archive, the
// dictionary of the one decoder that reads all its members in turn, which
// the tools that write 7z choose no larger than the data and, up to their
// strongest presets, at most 64 MiB.
#pragma once

#include <cstdint>
#include <string_view>

#include "intake/archive.h"

struct MemberReadCost {
  std::uint64_t size = 0;    // the bytes a read delivers, as the archive declares them
  std::uint64_t memory = 0;  // for a ZIP member; 0 for a 7z one (see archive_decoding_memory)
};

// The cost of reading the member listed under `filename`. Throws
// std::runtime_error, as a read would, when there is no such member or its
// records are damaged.
MemberReadCost member_read_cost(const Archive& archive_obj, ArchiveType archive_type, std::string_view filename);

// The memory that reading members of a 7z archive holds, whichever and
// however many are read; 0 for a ZIP archive, whose members each have their
// own.
std::uint64_t archive_decoding_memory(const Archive& archive_obj, ArchiveType archive_type);
