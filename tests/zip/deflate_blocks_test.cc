// Blocks compressed one by one, as the workers do, against libdeflate
// compressing whole streams and zlib inflating them.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <utility>

#include "support/sample_bytes.h"
#include "zip/deflate_blocks.h"

namespace {

const std::size_t BLOCK = zip::DEFLATE_BLOCK_SIZE;
zip::BlockEncoders encoders;

// The member's stream as the writer makes it: block after block, the last
// one ending the stream.
std::string deflate_in_blocks(std::string_view data, std::uint32_t* crc = nullptr) {
  std::string stream;
  std::uint32_t joined = 0;
  const std::uint64_t count = zip::deflate_block_count(data.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    const zip::DeflatedBlock block = encoders.deflate_block(data.substr(i * BLOCK, BLOCK), i + 1 == count);
    stream += block.data;
    joined = zip::crc32_after(joined, block);
  }
  if (crc) *crc = joined;
  return stream;
}

// Inflates a raw Deflate stream with zlib; fails the test unless the stream
// ends exactly at its last byte.
std::string inflate_raw(std::string_view stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  std::string out;
  char chunk[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
  inflateEnd(&z);
  return out;
}

// One libdeflate stream over all of `data` at the default level.
std::string deflate_whole(std::string_view data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  EXPECT_FALSE(out.empty());
  return out;
}

TEST(DeflateBlocks, BlocksJoinedInOrderAreOneStreamWithTheWholeCrc) {
  const std::size_t sizes[] = {0, 1, BLOCK - 1, BLOCK, BLOCK + 1, 5 * BLOCK + 4321};
  for (const std::size_t size : sizes) {
    for (const std::string& data : {incompressible_bytes(size), repetitive_bytes(size), text_bytes(size)}) {
      SCOPED_TRACE(size);
      std::uint32_t crc = 0;
      const std::string stream = deflate_in_blocks(data, &crc);
      EXPECT_TRUE(inflate_raw(stream) == data);
      EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    }
  }
}

TEST(DeflateBlocks, CountCoversTheDataWithOneBlockForNothing) {
  EXPECT_EQ(zip::deflate_block_count(0), 1u);
  EXPECT_EQ(zip::deflate_block_count(1), 1u);
  EXPECT_EQ(zip::deflate_block_count(BLOCK), 1u);
  EXPECT_EQ(zip::deflate_block_count(BLOCK + 1), 2u);
  EXPECT_EQ(zip::deflate_block_count(7 * BLOCK), 7u);
}

TEST(DeflateBlocks, ABlockNotLastEndsOnAByteBoundaryWithoutEndingTheStream) {
  const std::string data = text_bytes(BLOCK);
  const zip::DeflatedBlock block = encoders.deflate_block(data, false);
  // Like a sync flush, it ends with an empty stored block: LEN 0, NLEN 0xFFFF.
  ASSERT_GE(block.data.size(), 4u);
  EXPECT_EQ(block.data.substr(block.data.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  // Followed by the smallest final block, it is a whole stream again.
  EXPECT_TRUE(inflate_raw(block.data + std::string("\x03\x00", 2)) == data);
}

// The last Deflate block of a block not last may end at any bit of its last
// byte, and the empty stored block after it starts there: three header bits
// that fit behind it or spill into one more byte. Small blocks of a few
// hundred sizes and two kinds have their ends on all eight bits.
TEST(DeflateBlocks, ABlockContinuesTheStreamWhereverItsLastBitFalls) {
  const std::string tail = text_bytes(3000, 99);
  for (std::size_t size = 1; size <= 300; ++size) {
    SCOPED_TRACE(size);
    for (const std::string& data : {text_bytes(size, size), incompressible_bytes(size, size)}) {
      const std::string stream = encoders.deflate_block(data, false).data + encoders.deflate_block(tail, true).data;
      EXPECT_TRUE(inflate_raw(stream) == data + tail);
    }
  }
}

TEST(DeflateBlocks, AMemberOfOneBlockIsOneWholeStream) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, BLOCK}) {
    SCOPED_TRACE(size);
    const std::string data = text_bytes(size);
    EXPECT_EQ(encoders.deflate_block(data, true).data, deflate_whole(data));
  }
}

// Cutting loses the matches that would reach back into the block before
// and starts each block's statistics afresh: about one percent on text at
// this block size, nothing on noise.
TEST(DeflateBlocks, CostsNextToNothingAgainstOneWholeStream) {
  const std::pair<std::string, double> cases[] = {{text_bytes(64 * BLOCK), 1.015},
                                                  {incompressible_bytes(16 * BLOCK), 1.0005}};
  for (const auto& [data, limit] : cases) {
    const double blocks = static_cast<double>(deflate_in_blocks(data).size());
    const double whole = static_cast<double>(deflate_whole(data).size());
    EXPECT_LT(blocks, whole * limit) << "whole " << whole << ", in blocks " << blocks;
  }
}

}  // namespace
