// Where a member's decoded bytes go on their way to the caller: they are
// counted against the uncompressed size the central directory declares
// (common/declared_size.h) and summed into a CRC-32. A member that holds
// more than it declares stops at its first byte beyond, before that piece is
// handed on; one that ends short of it, or whose CRC-32 differs, fails when
// it ends. Between pieces Ctrl+C is looked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/chunks.h"
#include "common/declared_size.h"

namespace zip {

class MemberOutput {
 public:
  // Hands the bytes on to `sink`, which must outlive the output.
  MemberOutput(std::uint64_t declared_size, std::uint32_t declared_crc, const ChunkSink& sink);

  // How many bytes the next decoding step may produce into a buffer of
  // `buffer_size`: the whole buffer, but never more than one byte beyond the
  // declared size, which is enough to see that the member holds too much.
  std::size_t room(std::size_t buffer_size) const;
  // Hands `piece` on. Throws MemberError, handing on nothing of it, when
  // it reaches beyond the declared size; throws Interrupted after Ctrl+C.
  void put(std::string_view piece);
  // For a decoder that starts over from the member's first byte: the bytes
  // it produces again, up to those already handed on, are dropped.
  void restart() { position_ = 0; }
  // Throws MemberError when fewer bytes came than declared or their
  // CRC-32 differs from the declared one.
  void finish() const;

  // For a decoder that learns otherwise that the member goes on beyond its
  // declared size: throws the MemberError that put() throws for it.
  [[noreturn]] void fail_beyond_declared_size() const;

  std::uint64_t declared_size() const { return delivered_.declared(); }
  // True once the decoder has produced every declared byte.
  bool complete() const { return position_ == delivered_.declared(); }

 private:
  DeclaredSize delivered_;  // counts the bytes handed on
  std::uint32_t declared_crc_;
  const ChunkSink& sink_;
  std::uint64_t position_ = 0;  // bytes produced since the decoder (re)started; never above those handed on
  unsigned long crc_ = 0;
};

}  // namespace zip
