/*
 * Tells the result of a member's read from part progress and pieces gathered elsewhere, decoding
 * nothing itself. read_outcome() walks the parts that parts_read() picks, in stream order: the
 * first one that failed before the member's end settles the result, and one still short of
 * read_needs() leaves it open. Only then are the piece sizes summed and the CRC checked. No state
 * is kept here, so a caller can ask again as the parts advance.
 */
#include "sevenz/read_outcome.h"

#include <algorithm>

#include "sevenz/byte_stream.h"
#include "sevenz/failure.h"

namespace {

std::uint64_t end_of(const SevenZipMember& member) { return member.offset + member.size; }

// The end of the window that holds the byte before `offset`.
std::uint64_t window_end_before(std::uint64_t offset) {
  // Rounds up, leaving exact multiples alone: with a window of 100, 250 gives 300 and 200 stays
  // 200.
  return (offset + DECODING_WINDOW - 1) / DECODING_WINDOW * DECODING_WINDOW;
}

std::uint64_t covered_by(const std::vector<MemberPiece>& pieces) {
  std::uint64_t covered = 0;
  for (const MemberPiece& piece : pieces) covered += piece.size;
  return covered;
}

}  // namespace

PartSpan parts_read(const SevenZipArchive& archive, std::size_t entry) {
  const SevenZipMember& member = archive.members[entry];
  const std::vector<SevenZipPart>& parts = archive.parts;
  // The search needs the parts sorted by folder, then offset. A part that ends exactly at the
  // member's offset holds none of its bytes and is passed over.
  const auto first = std::partition_point(parts.begin(), parts.end(), [&](const SevenZipPart& part) {
    return part.folder < member.folder || (part.folder == member.folder && part.offset + part.size <= member.offset);
  });
  PartSpan span{static_cast<std::size_t>(first - parts.begin()), static_cast<std::size_t>(first - parts.begin())};
  while (span.last + 1 < parts.size() && parts[span.last + 1].folder == member.folder &&
         window_start(parts[span.last + 1].offset) < end_of(member)) {
    ++span.last;
  }
  return span;
}

std::uint64_t read_needs(const SevenZipArchive& archive, std::size_t part, std::size_t entry) {
  const SevenZipPart& decoded = archive.parts[part];
  return std::min(decoded.offset + decoded.size, window_end_before(end_of(archive.members[entry])));
}

std::optional<ReadOutcome> read_outcome(const SevenZipArchive& archive, std::size_t entry,
                                        const std::vector<PartProgress>& parts,
                                        const std::vector<MemberPiece>& pieces) {
  const SevenZipMember& member = archive.members[entry];
  if (member.size > 0) {
    const PartSpan span = parts_read(archive, entry);
    for (std::size_t part = span.first; part <= span.last; ++part) {
      const std::optional<PartFailure>& failure = parts[part].failure;
      if (failure && failure->stop < end_of(member)) {
        // A stop at 130 in a member that begins at 100 delivered 30 bytes; a stop before the
        // member gives 0, where the unsigned subtraction would wrap.
        const std::uint64_t delivered = failure->stop > member.offset ? failure->stop - member.offset : 0;
        return ReadOutcome{delivered, read_failure(archive, entry, failure->decoding)};
      }
      // A part that ended beyond the member's bytes stopped the read there.
      if (failure) break;
      if (parts[part].delivered < read_needs(archive, part, entry)) return std::nullopt;
    }
  }
  // Sizes are simply added up, so a piece listed twice would count twice.
  if (covered_by(pieces) < member.size) return std::nullopt;
  return ReadOutcome{member.size, member_crc_failure(archive, entry, pieces)};
}

std::string read_failure(const SevenZipArchive& archive, std::size_t entry, const DecodingFailure& failure) {
  if (failure.offset < archive.members[entry].offset) return seven_zip_archive_failure(archive.path, failure.cause);
  return seven_zip_member_failure(archive.path, archive.entries[entry].name, failure.cause);
}
