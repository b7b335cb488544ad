// Decoding the parts of an open 7z archive (archive.h), any number at once
// on different threads: each part's bytes go to a sink with their offset
// in the folder's unpacked stream, in order, as they are decoded, and the
// CRC of every member piece the part holds comes back with the outcome, so
// that a member spread over several parts is checked once all are done.
//
// Failures come as they would from decoding each folder front to back
// (windowed_decoding.h): damaged data fails the member whose bytes begin
// the window it is noticed in, data that ends early the member it ends in.
// So the outcome of a member is, in this order: the failure of a part that
// names it (which may be a part after the member's last piece, where the
// two parts share a window); the failure of the part that stopped before
// delivering all its bytes; its CRC over all its pieces. Listing order is
// the order of the members' data, so the first member of an archive that
// fails, in listing order, is the one decoding it front to back fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sevenz/archive.h"
#include "sevenz/byte_stream.h"
#include "sevenz/windowed_decoding.h"

// Receives a part's bytes in order, each piece with its offset in the
// folder's unpacked stream.
using PartSink = std::function<void(std::uint64_t offset, std::string_view bytes)>;

// A member's bytes that one part decoded: where they lie in the member,
// how many, and their CRC-32.
struct MemberPiece {
  std::size_t entry = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Receives each member piece as soon as the part has delivered it whole.
using PieceSink = std::function<void(const MemberPiece& piece)>;

// Where decoding a part failed: the first entry whose bytes it could not
// deliver whole, and the message for it. The entries after it in the part
// fail with the same cause.
struct PartFailure {
  std::size_t entry = 0;
  std::string message;  // "cannot read '<member>' from 7z archive '<path>': <cause>"
  std::uint64_t stop = 0;    // in the folder's stream: the first byte it could not deliver
  DecodingFailure decoding;  // where the failure is placed, and its cause
};

struct PartOutcome {
  std::vector<MemberPiece> pieces;  // every member piece the part delivered whole, in order
  std::optional<PartFailure> failure;
};

// Decodes `part` of `archive` into `sink`, calling `stop` before every
// window (what it throws ends the decoding and passes on, as does what
// `sink` or `pieces` throws), and hands each member piece to `pieces`, if
// given, once its bytes have gone to `sink`. Damaged data ends it with a
// failure in the outcome.
PartOutcome decode_part(const SevenZipArchive& archive, const SevenZipPart& part, const PartSink& sink,
                        const StopCheck& stop, const PieceSink& pieces = {});

// Checks the member `entry` against its CRC, once `pieces` (from any parts,
// in any order) hold all its bytes: the failure message when the CRC the
// archive stores differs from theirs, nothing when it matches or none is
// stored.
std::optional<std::string> member_crc_failure(const SevenZipArchive& archive, std::size_t entry,
                                              std::vector<MemberPiece> pieces);
