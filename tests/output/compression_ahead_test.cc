// The pieces compressed ahead are exactly the pieces step 4 makes of the
// same working copies by the writer's rule (zip/member_pieces.h): the same
// bytes, CRC-32 and sizes, on one worker and on many, for the sizes where
// a wrong cut or a wrong last piece shows and for data of every kind.
#include "output/compression_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "zip/member_pieces.h"

namespace {

namespace fs = std::filesystem;

const std::size_t BLOCK = DEFLATE_BLOCK_SIZE;
const std::size_t SIZES[] = {0, 1, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 12345};


struct Copy {
  fs::path path;
  std::vector<DeflatedBlock> pieces;  // as step 4 makes them
};

std::vector<DeflatedBlock> pieces_of_step_4(const fs::path& path) {
  BlockEncoders encoders;
  const MemberSource source = file_member_source("", path);
  std::vector<DeflatedBlock> pieces;
  for (std::uint64_t i = 0; i < member_piece_count(source.record.uncompressed_size); ++i) {
    pieces.push_back(deflate_member_piece(encoders, source, i));
  }
  return pieces;
}

std::vector<Copy> write_copies(const fs::path& folder) {
  std::vector<Copy> copies;
  for (const SampleKind& kind : SAMPLE_KINDS) {
    for (const std::size_t size : SIZES) {
      const fs::path path = folder / (std::string(kind.name) + "_" + std::to_string(size));
      write_file(path, kind.make(size));
      copies.push_back({path, pieces_of_step_4(path)});
    }
  }
  return copies;
}

std::uint64_t bytes_in_files_of(const fs::path& folder) {
  std::error_code error;
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  }
  return total;
}

// Stopping drops what is still queued, so the test waits (a minute at most)
// until the pack holds as many bytes as step 4's pieces of every copy.
void wait_for_pack(const fs::path& folder, std::uint64_t bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (bytes_in_files_of(folder) < bytes && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(CompressionAheadPieces, AreThePiecesStep4MakesOnOneWorkerAndOnMany) {
  for (const std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    TempDir dir;
    const std::vector<Copy> copies = write_copies(dir.path() / "copies");
    std::uint64_t pack_bytes = 0;
    for (const Copy& copy : copies) {
      for (const DeflatedBlock& piece : copy.pieces) pack_bytes += piece.data.size();
    }
    CompressionAhead ahead(dir.path() / "packed", workers);
    for (const Copy& copy : copies) ahead.offer(copy.path, fs::file_size(copy.path));
    wait_for_pack(dir.path() / "packed", pack_bytes);
    ahead.stop();
    for (const Copy& copy : copies) {
      SCOPED_TRACE(copy.path.filename().string());
      const MemberSource source = ahead.member_source("member", copy.path);
      ASSERT_TRUE(source.made_ahead);
      for (std::size_t i = 0; i < copy.pieces.size(); ++i) {
        const DeflatedBlock piece = source.made_ahead(i);
        EXPECT_TRUE(piece.data == copy.pieces[i].data) << "piece " << i;
        EXPECT_EQ(piece.crc32, copy.pieces[i].crc32) << "piece " << i;
        EXPECT_EQ(piece.size, copy.pieces[i].size) << "piece " << i;
      }
    }
  }
}

// Tiny copies wait in a batch until the walk's last offer: a batch that is
// not full is compressed once offers_done() hands it on.
TEST(CompressionAheadBatches, TheLastBatchNotFullIsCompressedToo) {
  TempDir dir;
  std::vector<fs::path> copies;
  std::uint64_t pack_bytes = 0;
  for (int i = 0; i < 20; ++i) {
    copies.push_back(dir.path() / "copies" / ("tiny_" + std::to_string(i)));
    write_file(copies.back(), text_bytes(300 + i, i));
    for (const DeflatedBlock& piece : pieces_of_step_4(copies.back())) pack_bytes += piece.data.size();
  }
  CompressionAhead ahead(dir.path() / "packed", 2);
  for (const fs::path& copy : copies) ahead.offer(copy, fs::file_size(copy));
  ahead.offers_done();
  wait_for_pack(dir.path() / "packed", pack_bytes);
  ahead.stop();
  for (const fs::path& copy : copies) {
    SCOPED_TRACE(copy.filename().string());
    const MemberSource source = ahead.member_source("member", copy);
    ASSERT_TRUE(source.made_ahead);
    EXPECT_TRUE(source.made_ahead(0).data == pieces_of_step_4(copy)[0].data);
  }
}

}  // namespace
