// The 7z reader's decoding alone, for bench_sevenz.sh:
//   make DIR MIB         texture-like files of MIB MiB in all into DIR
//   parts ARCHIVE N      every part decoded on N threads at once, CRCs checked
//   sequential ARCHIVE   every member read in listing order by copy_to()
//   libarchive ARCHIVE   every member read by libarchive front to back, as
//                        the program's earlier releases read a 7z archive
// Each reading prints the bytes it decoded, its wall time and its speed.
#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mixed_data.h"
#include "sevenz/part_decoder.h"
#include "sevenz/reader.h"

namespace {

constexpr std::size_t MiB = 1 << 20;

// Texture-like data of mixed entropy: half noise, a quarter low-entropy
// values, a quarter rows repeated with small changes.
std::string texture_like(Random& random, std::size_t size) {
  std::string bytes = incompressible(random, size / 2);
  while (bytes.size() < size * 3 / 4) bytes += static_cast<char>(random.next() % 16);
  std::string row = incompressible(random, 1024);
  while (bytes.size() < size) {
    row[random.next() % row.size()] = static_cast<char>(random.next());
    bytes += row;
  }
  bytes.resize(size);
  return bytes;
}

int make(const std::filesystem::path& dir, std::size_t mib) {
  std::filesystem::create_directories(dir);
  Random random;
  for (std::size_t i = 0; i * 4 < mib; ++i) {
    std::ofstream out(dir / ("texture_" + std::to_string(i) + ".dds"), std::ios::binary);
    out << texture_like(random, std::min<std::size_t>(4, mib - i * 4) * MiB);
  }
  return 0;
}

void report(const char* what, std::uint64_t bytes, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %.1f MiB in %.3f s, %.1f MB/s\n", what, bytes / double(MiB), seconds, bytes / seconds / 1e6);
}

int decode_parts(const std::filesystem::path& path, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  const SevenZipReader reader = SevenZipReader::open_file(path);
  const SevenZipArchive& archive = reader.archive();
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> decoded{0};
  std::mutex mutex;
  std::map<std::size_t, std::vector<MemberPiece>> pieces;
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t part; (part = next++) < archive.parts.size();) {
      const PartOutcome outcome = decode_part(
          archive, archive.parts[part], [&](std::uint64_t, std::string_view bytes) { decoded += bytes.size(); }, [] {});
      if (outcome.failure) failed = true;
      const std::lock_guard<std::mutex> lock(mutex);
      for (const MemberPiece& piece : outcome.pieces) pieces[piece.entry].push_back(piece);
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  for (auto& [entry, own] : pieces) failed = failed || member_crc_failure(archive, entry, own).has_value();
  std::printf("%zu parts in %zu folders, on %u threads\n", archive.parts.size(), archive.folders.size(), threads);
  report("parts", decoded, start);
  return failed ? 1 : 0;
}

int decode_sequentially(const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  SevenZipReader reader = SevenZipReader::open_file(path);
  std::uint64_t decoded = 0;
  for (const SevenZipEntry& entry : reader.entries()) {
    if (!entry.is_directory) reader.copy_to(entry.name, [&](std::string_view bytes) { decoded += bytes.size(); });
  }
  report("copy_to in listing order", decoded, start);
  return 0;
}

int decode_by_libarchive(const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<archive, int (*)(archive*)> handle(archive_read_new(), archive_read_free);
  archive_read_support_format_7zip(handle.get());
  if (archive_read_open_filename(handle.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) return 1;
  std::uint64_t decoded = 0;
  std::vector<char> buffer(1 << 16);
  for (archive_entry* entry; archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK;) {
    for (la_ssize_t got; (got = archive_read_data(handle.get(), buffer.data(), buffer.size())) > 0;) decoded += got;
  }
  report("libarchive", decoded, start);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 2 ? argv[1] : "";
  if (command == "make" && argc == 4) return make(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (command == "parts" && argc == 4) return decode_parts(argv[2], std::strtoul(argv[3], nullptr, 10));
  if (command == "sequential" && argc == 3) return decode_sequentially(argv[2]);
  if (command == "libarchive" && argc == 3) return decode_by_libarchive(argv[2]);
  std::fprintf(stderr, "usage: %s make DIR MIB | parts ARCHIVE THREADS | sequential ARCHIVE | libarchive ARCHIVE\n",
               argv[0]);
  return 2;
}
