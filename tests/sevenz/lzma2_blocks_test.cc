// The blocks of an LZMA2 stream, found from its chunk headers alone.
#include "sevenz/lzma2_blocks.h"

#include <gtest/gtest.h>

#include <ostream>

#include "sevenz/reader.h"
#include "support/sample_bytes.h"
#include "support/seven_zip_fixture.h"
#include "support/temp_dir.h"

namespace {

// 7-Zip's blocks of 100,000 bytes, so they start between decoding windows.
TEST(Lzma2Blocks, AreThoseSevenZipWritesForEachPieceItCompressesApart) {
  TempDir dir;
  make_7z(dir.path() / "m.7z", {{"a.txt", text_bytes(350000)}, {"b.bin", incompressible_bytes(120000, 2)}},
          "-m0=lzma2:d=64k:c=100000b");
  SevenZipReader reader = SevenZipReader::open_file(dir.path() / "m.7z");
  // Both files are packed into one folder with a single packed stream, so the blocks divide
  // 350,000 + 120,000 = 470,000 bytes and may run across the boundary between the files.
  const SevenZipFolderLayout& folder = reader.archive().folders.at(0);
  const auto blocks = lzma2_blocks(reader.archive().source, folder.packed.at(0), folder.coders.unpack_size());
  ASSERT_TRUE(blocks.has_value());
  ASSERT_EQ(blocks->size(), 5u);
  // Running sums that each block must start at, so a gap, an overlap or a wrong order fails.
  // Packed offsets count from the stream's start, not the archive's.
  std::uint64_t packed = 0, unpacked = 0;
  for (const Lzma2Block& block : *blocks) {
    EXPECT_EQ(block.packed.offset, packed);
    EXPECT_EQ(block.unpacked_offset, unpacked);
    // The last block takes what is left: 470,000 - 400,000 = 70,000 bytes.
    EXPECT_EQ(block.unpacked_size, std::min<std::uint64_t>(100000, 470000 - unpacked));
    packed += block.packed.size;
    unpacked += block.unpacked_size;
  }
  EXPECT_EQ(packed, folder.packed.at(0).size);
  EXPECT_EQ(unpacked, 470000u);
}

// Chunk headers written out: their data need not decode, only be there.
std::string stored_chunk(bool reset, std::size_t size) {
  // Sizes are stored less one, high byte first, so `size` must be 1 to 65,536: 100 is written as
  // 00 63.
  return std::string(1, reset ? '\x01' : '\x02') + static_cast<char>((size - 1) >> 8) +
         static_cast<char>((size - 1) & 0xFF) + std::string(size, 'x');
}
// An LZMA chunk: `control` (its reset bits, 0x80 to 0xE0), `size` unpacked
// from `packed` bytes.
std::string lzma_chunk(unsigned control, std::size_t size, std::size_t packed) {
  // The unpacked size less one has 21 bits, the top five sharing the control byte. 1000 gives 999
  // = 0x3E7, which leaves the control byte as it is and writes 03 E7.
  std::string chunk(1, static_cast<char>(control | ((size - 1) >> 16)));
  chunk += static_cast<char>(((size - 1) >> 8) & 0xFF);
  chunk += static_cast<char>((size - 1) & 0xFF);
  chunk += static_cast<char>((packed - 1) >> 8);
  chunk += static_cast<char>((packed - 1) & 0xFF);
  // Only controls from 0xC0 up set new properties, so the header is six bytes for them and five
  // for 0x80 and 0xA0.
  if (control >= 0xC0) chunk += '\x5D';  // lc, lp, pb
  return chunk + std::string(packed, 'y');
}

struct ChunkCase {
  const char* label;
  std::string stream;
  // What the chunks' unpacked sizes must add up to, or there are no blocks.
  std::uint64_t unpacked_size;
  std::vector<std::uint64_t> block_starts;  // empty: no blocks
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.label; }

// A dictionary reset starts a block only if the next LZMA chunk does not need earlier properties.
// After 1000 bytes and a stored reset, 0xA0 reuses the old properties, so the block at 0 goes on;
// 0xC0 sets its own, so one starts at 1000.
const ChunkCase CHUNK_CASES[] = {
    {"StoredChunksResettingTheDictionary",
     stored_chunk(true, 100) + stored_chunk(false, 50) + stored_chunk(true, 10) + '\0',
     160,
     {0, 150}},
    {"LzmaChunksResettingEverything",
     lzma_chunk(0xE0, 1000, 20) + lzma_chunk(0x80, 500, 30) + lzma_chunk(0xE0, 2000, 40) + lzma_chunk(0xA0, 10, 5) +
         '\0',
     3510,
     {0, 1500}},
    {"AResetAfterAStoredOneThatSetsNoProperties",
     lzma_chunk(0xE0, 1000, 20) + stored_chunk(true, 100) + lzma_chunk(0xA0, 500, 30) + '\0',
     1600,
     {0}},
    {"AResetWhoseLzmaChunkSetsProperties",
     lzma_chunk(0xE0, 1000, 20) + stored_chunk(true, 100) + lzma_chunk(0xC0, 500, 30) + '\0',
     1600,
     {0, 1000}},
    {"NoEndMarkWhereTheSizeIsReached", lzma_chunk(0xE0, 1000, 20) + lzma_chunk(0xE0, 1000, 20), 2000, {0, 1000}},
    {"NotStartingWithAReset", lzma_chunk(0xC0, 1000, 20) + '\0', 1000, {}},
    {"StartingWithoutProperties", stored_chunk(true, 10) + lzma_chunk(0xA0, 1000, 20) + '\0', 1010, {}},
    {"AControlByteLzma2DoesNotHave", lzma_chunk(0xE0, 1000, 20) + '\x05' + '\0', 1000 + 1, {}},
    {"SizesShortOfTheFolder", lzma_chunk(0xE0, 1000, 20) + '\0', 1001, {}},
    {"SizesBeyondTheFolder", lzma_chunk(0xE0, 1000, 20) + lzma_chunk(0xE0, 1000, 20) + '\0', 1500, {}},
    {"AChunkBeyondTheStream", lzma_chunk(0xE0, 1000, 20).substr(0, 15), 1000, {}},
    {"AHeaderCutShort", lzma_chunk(0xE0, 1000, 20) + "\xE0\x00", 2000, {}},
};

class Lzma2Chunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(Lzma2Chunks, SplitWhereABlockDecodesOnItsOwn) {
  const ChunkCase& c = GetParam();
  // Five bytes ahead of the stream show up any mix-up of offsets in the source with offsets in the
  // stream.
  const ByteSource source = memory_byte_source("front" + c.stream);
  const auto blocks = lzma2_blocks(source, {5, c.stream.size()}, c.unpacked_size);
  if (c.block_starts.empty()) {
    // The message is evaluated only on failure, when `blocks` does hold a value.
    EXPECT_FALSE(blocks.has_value()) << blocks->size() << " blocks";
    return;
  }
  ASSERT_TRUE(blocks.has_value());
  std::vector<std::uint64_t> starts;
  for (const Lzma2Block& block : *blocks) starts.push_back(block.unpacked_offset);
  EXPECT_EQ(starts, c.block_starts);
  // The last block takes in the end mark, if there is one: in the first case it starts at 103 + 53
  // = 156 and holds 13 + 1 bytes, to 170.
  EXPECT_EQ(blocks->back().packed.offset + blocks->back().packed.size, c.stream.size());
}

INSTANTIATE_TEST_SUITE_P(Streams, Lzma2Chunks, testing::ValuesIn(CHUNK_CASES),
                         [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.label); });

}  // namespace
