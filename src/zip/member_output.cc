#include "zip/member_output.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "common/interrupt.h"
#include "zip/member_error.h"

ZipMemberOutput::ZipMemberOutput(std::uint64_t declared_size, std::uint32_t declared_crc, const ChunkSink& sink)
    : declared_size_(declared_size), declared_crc_(declared_crc), sink_(sink), crc_(crc32(0, nullptr, 0)) {}

std::size_t ZipMemberOutput::window(std::size_t buffer_size) const {
  const std::uint64_t room = declared_size_ - position_;
  return room < buffer_size ? static_cast<std::size_t>(room) + 1 : buffer_size;
}

void ZipMemberOutput::put(std::string_view piece) {
  throw_if_interrupted();
  const auto repeated = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), delivered_ - position_));
  position_ += repeated;
  piece.remove_prefix(repeated);
  if (piece.empty()) return;
  if (piece.size() > declared_size_ - delivered_) fail_beyond_declared_size();
  crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
  sink_(piece);
  delivered_ += piece.size();
  position_ += piece.size();
}

void ZipMemberOutput::fail_beyond_declared_size() const {
  throw ZipMemberError("the data holds more than its declared " + std::to_string(declared_size_) + " bytes");
}

void ZipMemberOutput::finish() const {
  if (delivered_ < declared_size_) {
    throw ZipMemberError("the data ends after " + std::to_string(delivered_) + " of its declared " +
                         std::to_string(declared_size_) + " bytes");
  }
  if (crc_ != declared_crc_) throw ZipMemberError("CRC error");
}
