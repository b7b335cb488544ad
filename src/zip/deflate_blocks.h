// A member's data compressed as independent blocks of DEFLATE_BLOCK_SIZE,
// so that many threads share the work of one member: libdeflate compresses
// each block whole at level 6, in half zlib's time. A block that does not
// end the member continues the stream: its last Deflate block loses its
// final mark and an empty stored block ends it on a byte boundary, as
// zlib's sync flush does. The blocks joined are one raw Deflate stream, and
// where they begin depends only on the member's size, so the bytes are the
// same whichever thread compresses which. No match reaches into the block
// before, which costs text up to about one percent (bench/bench_deflate.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace zip {

// Large enough that cutting costs little, small enough that a worker's
// block in and out, its encoder and the blocks waiting to be written stay
// well under 2 MiB per worker.
inline constexpr std::size_t DEFLATE_BLOCK_SIZE = 256 * 1024;

// One block of the stream and what the member's header needs of it.
struct DeflatedBlock {
  std::string data;         // raw Deflate bytes
  std::uint32_t crc32 = 0;  // CRC-32 of the uncompressed bytes of this block alone
  std::uint64_t size = 0;   // uncompressed bytes in this block
};

// How many blocks a member of `size` bytes has; an empty member has one
// (empty) block, which carries the end of its stream.
std::uint64_t deflate_block_count(std::uint64_t size);

// libdeflate's encoders for blocks, kept for reuse: making one costs as
// much as compressing a member of a few hundred bytes. Each block takes an
// idle encoder or makes one, and gives it back when done, so there are as
// many as blocks were ever compressed at once; they live as long as this.
class BlockEncoders {
 public:
  BlockEncoders();
  ~BlockEncoders();
  BlockEncoders(const BlockEncoders&) = delete;
  BlockEncoders& operator=(const BlockEncoders&) = delete;

  // Compresses `data` (the writer gives DEFLATE_BLOCK_SIZE bytes but the
  // last; any size under 4 GiB works) as one block of a member's stream:
  // ending on a byte boundary with the stream going on, or, when `last`,
  // ending the stream. Safe to call from many threads at once.
  DeflatedBlock deflate_block(std::string_view data, bool last);

 private:
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const;
  };
  using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

  Compressor take();
  void give_back(Compressor compressor);

  std::mutex mutex_;
  std::vector<Compressor> idle_;
};

// The CRC-32 of a member's bytes so far (`crc`) followed by `block`.
std::uint32_t crc32_after(std::uint32_t crc, const DeflatedBlock& block);

}  // namespace zip
