// What reading one member with SevenZipReader::copy_to() gives, told from
// its folder's parts decoded side by side (part_decoder.h), as soon as the
// parts have got far enough to say it.
//
// A read starts at the part that holds the member's first byte, decoding
// it from its start, and goes on into the parts after it up to the window
// of the member's last byte: the part that begins inside that window, too,
// since its damage loses the whole window. The first of those parts that
// stops short of what the read needs decides the failure: the member's own
// where it is placed at or after the member's first byte, the archive's
// where it is placed before (moving forward to the member met it). A read
// that gets all its bytes is checked against its CRC. A read's outcome
// depends on nothing read before it, so reading members in any order, or a
// few of them only, gives each the outcome this tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sevenz/archive.h"
#include "sevenz/part_decoder.h"
#include "sevenz/windowed_decoding.h"

// How far the decoding of a part has got.
struct PartProgress {
  // The end, in the folder's stream, of the bytes delivered to its sink so
  // far (delivered a window at a time), from the part's start.
  std::uint64_t delivered = 0;
  std::optional<PartFailure> failure;  // once it has ended short of its end
};

// The parts a read of a member decodes, first and last, as indices into
// the archive's parts.
struct PartSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};

// The parts a read of `entry`, a member of a folder with at least one byte,
// decodes.
PartSpan parts_read(const SevenZipArchive& archive, std::size_t entry);

// How far part `part` (one of parts_read()) must have delivered for the
// read of `entry`: through the window of the member's last byte, or to the
// part's end where the member goes on beyond it.
std::uint64_t read_needs(const SevenZipArchive& archive, std::size_t part, std::size_t entry);

// A read's outcome: the bytes it delivered (a member's size when it ends
// with its CRC check), and its failure, if any.
struct ReadOutcome {
  std::uint64_t delivered = 0;
  std::optional<std::string> failure;
};

// The outcome of reading `entry` once `parts` (by the archive's part
// indices) have got far enough and `pieces` (from any parts, in any order)
// hold all the bytes it delivers; nothing before. An entry without a
// stream, or an empty one, has its outcome at once.
std::optional<ReadOutcome> read_outcome(const SevenZipArchive& archive, std::size_t entry,
                                        const std::vector<PartProgress>& parts, const std::vector<MemberPiece>& pieces);

// The message of a read of `entry` stopped by `failure`: the archive's where
// it lies before the member's first byte, the member's otherwise.
std::string read_failure(const SevenZipArchive& archive, std::size_t entry, const DecodingFailure& failure);
