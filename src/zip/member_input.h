// A member's stored bytes as its decoder takes them in: piece by piece from
// where they lie in the archive, and never a byte beyond the member's
// compressed size. Each read names its offset, so members of one archive are
// read from several threads at once, each through an input of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_source.h"
#include "common/chunks.h"

namespace zip {

class MemberInput {
 public:
  // The bytes of `data` in `archive`; both must outlive the input.
  MemberInput(const ByteSource& archive, ByteRange data);

  // The next piece of at most READ_CHUNK_SIZE bytes (or `most`), valid until the next call;
  // empty once every byte has been handed out. Throws MemberError when
  // the archive cannot be read.
  std::string_view next(std::size_t most = READ_CHUNK_SIZE);
  // True once every byte has been handed out.
  bool done() const { return position_ == data_.size; }
  // Starts again from the first byte.
  void restart() { position_ = 0; }

 private:
  const ByteSource& archive_;
  ByteRange data_;
  std::uint64_t position_ = 0;  // bytes handed out so far
  std::string buffer_;
};

}  // namespace zip
