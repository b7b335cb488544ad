/*
 * Reads a member's bytes in order through one reused buffer, so each piece overwrites the last.
 */
#include "zip/member_input.h"

#include <algorithm>

#include "zip/member_error.h"

namespace zip {

MemberInput::MemberInput(const ByteSource& archive, ByteRange data) : archive_(archive), data_(data) {}

std::string_view MemberInput::next(std::size_t most) {
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>({most, READ_CHUNK_SIZE, data_.size - position_}));
  buffer_.resize(length);
  read_member_bytes([&] { archive_.read_exactly(data_.offset + position_, buffer_.data(), length); });
  // Advanced only after the read succeeds, so failed bytes never count as handed out.
  position_ += length;
  return buffer_;
}

}  // namespace zip
