// Compression ahead changes nothing in what the writer writes: an archive
// of working copies taken from the pack is byte for byte the one written
// from the copies alone, on one worker and on many, for the sizes where a
// wrong cut or a wrong last block shows and for data of every kind.
#include "output/compression_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "common/worker_pool.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "support/zip_check.h"
#include "zip/writer.h"

namespace {

namespace fs = std::filesystem;

const std::size_t BLOCK = zip::DEFLATE_BLOCK_SIZE;
const std::size_t SIZES[] = {0, 1, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 12345};

// The archive the writer writes at `archive` of `copies` in order, each
// member's source made by `make`.
using SourceOf = std::function<zip::MemberSource(const std::string& name, const fs::path& copy)>;
std::string written_archive(const fs::path& archive, const std::vector<fs::path>& copies, WorkerPool& pool,
                            const SourceOf& make) {
  {
    zip::Writer writer(archive, pool);
    for (const fs::path& copy : copies) writer.add_source([&] { return make(copy.filename().string(), copy); });
    writer.close();
  }
  return read_file(archive);
}

std::vector<fs::path> write_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const SampleKind& kind : SAMPLE_KINDS) {
    for (const std::size_t size : SIZES) {
      copies.push_back(folder / (std::string(kind.name) + "_" + std::to_string(size)));
      write_file(copies.back(), kind.make(size));
    }
  }
  return copies;
}

// The compressed bytes of every member of the archive at `path`: what a
// pack holds once each of its copies is compressed.
std::uint64_t compressed_bytes_of(const fs::path& path) {
  std::uint64_t total = 0;
  for (const WalkedMember& member : walk_zip(path).members) {
    const std::uint64_t header = 30 + member.name.size() + (member.zip64_field ? 20 : 0);
    total += member.data_end - member.local_header_offset - header;
  }
  return total;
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
// until the pack holds `bytes`, running queued work of every lane meanwhile
// as an idle worker would.
void wait_for_pack(WorkerPool& pool, const fs::path& folder, std::uint64_t bytes) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const auto full = [&] { return bytes_in_files_of(folder) >= bytes; };
  while (!pool.help_for(LAST_PRIORITY, std::chrono::milliseconds(20), full) &&
         std::chrono::steady_clock::now() < give_up) {
  }
}

struct AheadCase {
  const char* label;
  std::size_t workers;
  std::size_t copies;  // of the sample copies, the first so many; all when 0
};

void PrintTo(const AheadCase& c, std::ostream* out) { *out << c.label; }

class CompressionAheadArchive : public testing::TestWithParam<AheadCase> {};

// Every member of the archive comes from the pack, and the archive is byte
// for byte the one the writer writes from the copies alone.
TEST_P(CompressionAheadArchive, IsTheOneTheWriterWritesWithoutIt) {
  const AheadCase& c = GetParam();
  TempDir dir;
  WorkerPool pool(c.workers);
  std::vector<fs::path> copies = write_copies(dir.path() / "copies");
  if (c.copies != 0) copies.resize(c.copies);
  const std::string without =
      written_archive(dir.path() / "without.zip", copies, pool, [](const std::string& name, const fs::path& copy) {
        return zip::file_member_source(name, copy);
      });
  CompressionAhead ahead(dir.path() / "packed", pool);
  for (const fs::path& copy : copies) ahead.offer(copy, fs::file_size(copy));
  ahead.offers_done();
  wait_for_pack(pool, dir.path() / "packed", compressed_bytes_of(dir.path() / "without.zip"));
  ahead.stop();
  std::size_t from_pack = 0;
  const std::string with =
      written_archive(dir.path() / "with.zip", copies, pool, [&](const std::string& name, const fs::path& copy) {
        zip::MemberSource source = ahead.member_source(name, copy);
        if (source.precompressed) ++from_pack;
        return source;
      });
  EXPECT_EQ(from_pack, copies.size());
  EXPECT_TRUE(with == without);
}

// More copies than one chunk of records holds, offered in two rounds so that
// none is over the queue's bound: each is found by its path, once; a path
// offered twice and one never offered are left to step 4, and the archive
// is the same.
TEST(CompressionAheadRecords, EachCopyIsFoundOnceByItsPathAcrossManyRecords) {
  TempDir dir;
  WorkerPool pool(4);
  std::vector<fs::path> copies;
  for (int i = 0; i < 4200; ++i) {
    copies.push_back(dir.path() / "copies" / ("c" + std::to_string(i)));
    write_file(copies.back(), "copy " + std::to_string(i));
  }
  const fs::path twice = copies[1234];
  const fs::path never = dir.path() / "copies" / "never";
  write_file(never, "never offered");
  const SourceOf plain = [](const std::string& name, const fs::path& copy) {
    return zip::file_member_source(name, copy);
  };
  CompressionAhead ahead(dir.path() / "packed", pool);
  for (const std::size_t end : {copies.size() / 2, copies.size()}) {
    const auto round_end = copies.begin() + static_cast<std::ptrdiff_t>(end);
    written_archive(dir.path() / "so_far.zip", {copies.begin(), round_end}, pool, plain);
    for (auto copy = round_end - static_cast<std::ptrdiff_t>(copies.size() / 2); copy != round_end; ++copy) {
      ahead.offer(*copy, fs::file_size(*copy));
    }
    if (end == copies.size()) ahead.offer(twice, fs::file_size(twice));
    ahead.offers_done();
    wait_for_pack(pool, dir.path() / "packed", compressed_bytes_of(dir.path() / "so_far.zip"));
  }
  ahead.stop();
  copies.push_back(never);
  copies.push_back(copies.front());
  const std::string without = written_archive(dir.path() / "without.zip", copies, pool, plain);
  std::vector<fs::path> from_pack;
  const std::string with =
      written_archive(dir.path() / "with.zip", copies, pool, [&](const std::string& name, const fs::path& copy) {
        zip::MemberSource source = ahead.member_source(name, copy);
        if (source.precompressed) from_pack.push_back(copy);
        return source;
      });
  EXPECT_EQ(from_pack.size(), copies.size() - 3);  // not `twice`, `never` nor the first copy's second ask
  EXPECT_EQ(std::count(from_pack.begin(), from_pack.end(), twice), 0);
  EXPECT_EQ(std::count(from_pack.begin(), from_pack.end(), copies.front()), 1);
  EXPECT_TRUE(with == without);
}

// A few tiny copies make one batch short of a thread's worth, compressed
// once offers_done() hands it on.
INSTANTIATE_TEST_SUITE_P(Workers, CompressionAheadArchive,
                         testing::Values(AheadCase{"OneWorker", 1, 0}, AheadCase{"FourWorkers", 4, 0},
                                         AheadCase{"TheLastBatchNotFull", 2, 2}),
                         [](const testing::TestParamInfo<AheadCase>& info) { return info.param.label; });

}  // namespace
