// Blocks compressed one by one, as the workers do, against zlib compressing
// and inflating whole streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>

#include "support/sample_bytes.h"
#include "zip/deflate_blocks.h"

namespace {

const std::size_t BLOCK = DEFLATE_BLOCK_SIZE;

// The member's stream as the writer makes it: every block with the window
// before it, the last one ending the stream.
std::string deflate_in_blocks(std::string_view data, std::uint32_t* crc = nullptr) {
  std::string stream;
  std::uint32_t joined = 0;
  const std::uint64_t count = deflate_block_count(data.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t start = i * BLOCK;
    const std::size_t window = std::min(start, DEFLATE_WINDOW_SIZE);
    const DeflatedBlock block = deflate_block(data.substr(start - window, window), data.substr(start, BLOCK), i + 1 == count);
    stream += block.data;
    joined = crc32_after(joined, block);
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

// One zlib stream over all of `data` at the default level.
std::string deflate_whole(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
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
  EXPECT_EQ(deflate_block_count(0), 1u);
  EXPECT_EQ(deflate_block_count(1), 1u);
  EXPECT_EQ(deflate_block_count(BLOCK), 1u);
  EXPECT_EQ(deflate_block_count(BLOCK + 1), 2u);
  EXPECT_EQ(deflate_block_count(7 * BLOCK), 7u);
}

TEST(DeflateBlocks, ABlockNotLastEndsOnAByteBoundaryWithoutEndingTheStream) {
  const std::string data = text_bytes(BLOCK);
  const DeflatedBlock block = deflate_block("", data, false);
  // A sync flush ends with an empty stored block: LEN 0, NLEN 0xFFFF.
  ASSERT_GE(block.data.size(), 4u);
  EXPECT_EQ(block.data.substr(block.data.size() - 4), std::string("\x00\x00\xFF\xFF", 4));
  // Followed by the smallest final block, it is a whole stream again.
  EXPECT_TRUE(inflate_raw(block.data + std::string("\x03\x00", 2)) == data);
}

TEST(DeflateBlocks, TheWindowBeforeABlockServesAsItsDictionary) {
  // 16 KiB of noise over and over: each block only repeats what lies in
  // its window (zlib reaches back a little less than the whole window).
  const std::string noise = incompressible_bytes(DEFLATE_WINDOW_SIZE / 2, 7);
  std::string data;
  while (data.size() < 2 * BLOCK) data += noise;
  const std::string_view second = std::string_view(data).substr(BLOCK, BLOCK);
  const DeflatedBlock with_window =
      deflate_block(std::string_view(data).substr(BLOCK - DEFLATE_WINDOW_SIZE, DEFLATE_WINDOW_SIZE), second, true);
  EXPECT_LT(with_window.data.size(), 2000u);
  EXPECT_GT(deflate_block("", second, true).data.size(), noise.size());
}

TEST(DeflateBlocks, CostsNextToNothingAgainstOneWholeStream) {
  for (const std::string& data : {text_bytes(64 * BLOCK), incompressible_bytes(16 * BLOCK)}) {
    const double blocks = static_cast<double>(deflate_in_blocks(data).size());
    const double whole = static_cast<double>(deflate_whole(data).size());
    EXPECT_LT(blocks, whole * 1.005) << "whole " << whole << ", in blocks " << blocks;
  }
}

}  // namespace
