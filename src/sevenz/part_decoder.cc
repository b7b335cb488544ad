#include "sevenz/part_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "sevenz/failure.h"

namespace {

std::uint32_t crc_update(std::uint32_t crc, std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The CRC of two stretches one after the other, from theirs and the size of
// the second, in steps that any build's zlib takes as a length.
std::uint32_t crc_concatenated(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
  constexpr std::uint64_t STEP = std::uint64_t{1} << 30;
  for (; second_size > STEP; second_size -= STEP) first = static_cast<std::uint32_t>(crc32_combine(first, 0, STEP));
  return static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

// The CRCs of the member pieces in a part, summed as its bytes pass.
class PieceSums {
 public:
  PieceSums(const SevenZipArchive& archive, const SevenZipPart& part, const PieceSink& finished)
      : archive_(archive), finished_(finished), offset_(part.offset) {
    const std::vector<std::size_t>& members = archive.folders[part.folder].members;
    next_ = std::partition_point(members.begin(), members.end(),
                                 [&](std::size_t entry) { return end_of(entry) <= part.offset; });
    members_end_ = members.end();
  }

  // Counts the part's next bytes into the pieces they belong to.
  void add(std::string_view bytes) {
    while (!bytes.empty() && next_ != members_end_) {
      const std::uint64_t gap =
          archive_.members[*next_].offset > offset_ ? archive_.members[*next_].offset - offset_ : 0;
      const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(gap, bytes.size()));
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - skipped, end_of(*next_) - offset_ - skipped));
      sum_ = crc_update(sum_, bytes.substr(skipped, length));
      summed_ += length;
      offset_ += skipped + length;
      bytes.remove_prefix(skipped + length);
      if (offset_ == end_of(*next_)) finish_piece();
    }
    offset_ += bytes.size();
  }

  // The pieces the part delivered whole; once it has delivered all its
  // bytes (`complete`), also that of a member that goes on in the next part.
  std::vector<MemberPiece> take(bool complete) {
    if (complete && summed_ > 0) finish_piece();
    return std::move(pieces_);
  }

 private:
  std::uint64_t end_of(std::size_t entry) const {
    return archive_.members[entry].offset + archive_.members[entry].size;
  }
  void finish_piece() {
    if (summed_ > 0) {
      pieces_.push_back({*next_, offset_ - summed_ - archive_.members[*next_].offset, summed_, sum_});
      if (finished_) finished_(pieces_.back());
    }
    sum_ = 0;
    summed_ = 0;
    if (offset_ == end_of(*next_)) ++next_;
  }

  const SevenZipArchive& archive_;
  const PieceSink& finished_;
  std::uint64_t offset_;  // in the folder's stream, of the next byte
  std::vector<std::size_t>::const_iterator next_, members_end_;
  std::uint32_t sum_ = 0;
  std::uint64_t summed_ = 0;
  std::vector<MemberPiece> pieces_;
};

// The failure of the member whose bytes stop coming out at `stop`.
PartFailure failure_at(const SevenZipArchive& archive, std::size_t folder, std::uint64_t stop,
                       DecodingFailure decoding) {
  const std::size_t entry = member_at(archive, folder, stop);
  std::string message = seven_zip_member_failure(archive.path, archive.entries[entry].name, decoding.cause);
  return {entry, std::move(message), stop, std::move(decoding)};
}

}  // namespace

PartOutcome decode_part(const SevenZipArchive& archive, const SevenZipPart& part, const PartSink& sink,
                        const StopCheck& stop, const PieceSink& pieces) {
  PieceSums sums(archive, part, pieces);
  WindowedDecoding decoding(archive, part, stop);
  while (!decoding.done()) {
    const DecodedWindow window = decoding.next();
    if (!window.bytes.empty()) sink(window.offset, window.bytes);
    sums.add(window.bytes);
    if (window.failure) {
      const std::uint64_t delivered = window.offset + window.bytes.size();
      const std::uint64_t failed = std::min(window.failure->offset, delivered);
      return {sums.take(false), failure_at(archive, part.folder, failed, *window.failure)};
    }
  }
  return {sums.take(true), std::nullopt};
}

std::optional<std::string> member_crc_failure(const SevenZipArchive& archive, std::size_t entry,
                                              std::vector<MemberPiece> pieces) {
  std::sort(pieces.begin(), pieces.end(),
            [](const MemberPiece& a, const MemberPiece& b) { return a.offset < b.offset; });
  std::uint32_t crc = 0;
  std::uint64_t covered = 0;
  for (const MemberPiece& piece : pieces) {
    if (piece.entry != entry || piece.offset != covered) throw std::logic_error("member pieces that do not join up");
    crc = crc_concatenated(crc, piece.crc, piece.size);
    covered += piece.size;
  }
  const SevenZipMember& member = archive.members[entry];
  if (covered != member.size) throw std::logic_error("a member checked before all its pieces are decoded");
  if (!member.crc || *member.crc == crc) return std::nullopt;
  return seven_zip_member_failure(archive.path, archive.entries[entry].name,
                                  seven_zip_cause::bad_crc(crc, *member.crc));
}
