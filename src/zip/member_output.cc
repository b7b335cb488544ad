/*
 * Passes decoded bytes to the sink, counting and checksumming each once even when the decoder
 * starts over. `position_` follows the current pass, while `delivered_` keeps its count across
 * passes. Pieces go through put(), and finish() judges the whole once the decoder returns.
 */
#include "zip/member_output.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "common/interrupt.h"
#include "zip/member_error.h"

namespace zip {

MemberOutput::MemberOutput(std::uint64_t declared_size, std::uint32_t declared_crc, const ChunkSink& sink)
    : delivered_(declared_size), declared_crc_(declared_crc), sink_(sink), crc_(crc32(0, nullptr, 0)) {}

std::size_t MemberOutput::room(std::size_t buffer_size) const {
  const std::uint64_t left = delivered_.declared() - position_;
  // With 10 bytes left and a buffer of 64 this gives 11; with none left it still gives 1.
  return left < buffer_size ? static_cast<std::size_t>(left) + 1 : buffer_size;
}

void MemberOutput::put(std::string_view piece) {
  throw_if_interrupted();
  // If 100 bytes were handed on before a restart, a first piece of 150 loses its first 100.
  const auto repeated = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), delivered_.counted() - position_));
  position_ += repeated;
  piece.remove_prefix(repeated);
  if (piece.empty()) return;
  if (!delivered_.take(piece.size())) fail_beyond_declared_size();
  crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
  sink_(piece);
  position_ += piece.size();
}

void MemberOutput::fail_beyond_declared_size() const {
  throw MemberError("the data holds more than its declared " + std::to_string(delivered_.declared()) + " bytes");
}

void MemberOutput::finish() const {
  if (!delivered_.complete()) {
    throw MemberError("the data ends after " + std::to_string(delivered_.counted()) + " of its declared " +
                         std::to_string(delivered_.declared()) + " bytes");
  }
  if (crc_ != declared_crc_) throw MemberError("CRC error");
}

}  // namespace zip
