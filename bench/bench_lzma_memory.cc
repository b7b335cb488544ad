// Reading a ZIP member compressed with LZMA whose properties claim a far
// larger dictionary than the member needs: the peak resident memory of the
// whole process, which the dictionary dominates.
//   bench_lzma_memory make ARCHIVE MIB CLAIM   one member of MIB MiB of zeros
//                                              whose properties claim CLAIM bytes
//   bench_lzma_memory read ARCHIVE             reads that member, prints the figures
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "support/zip_builder.h"
#include "zip/reader.h"

namespace {

const std::string MEMBER = "zeros.bin";

int make(const std::string& archive, std::uint64_t mib, std::uint32_t claim) {
  ZipFixtureEntry member;
  member.name = MEMBER;
  member.data = std::string(mib << 20, '\0');
  member.method = 14;
  member.lzma_claimed_dictionary_size = claim;
  std::ofstream out(archive, std::ios::binary);
  ZipStreamBuilder builder(out);
  builder.add(member);
  builder.finish();
  out.close();
  if (!out) throw std::runtime_error("cannot write " + archive);
  std::cout << "made " << archive << ": " << mib << " MiB of zeros, dictionary claimed " << claim << " bytes\n";
  return 0;
}

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

int read(const std::string& archive) {
  const zip::Reader reader = zip::Reader::open_file(archive);
  std::uint64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  reader.copy_to(MEMBER, [&bytes](std::string_view piece) { bytes += piece.size(); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = peak_resident_kib();
  std::cout << "read " << bytes << " bytes in " << seconds << " s; peak resident memory " << peak / 1024 << " MiB ("
            << peak << " KiB)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "make" && argc == 5) return make(argv[2], std::stoull(argv[3]), std::stoul(argv[4]));
    if (mode == "read" && argc == 3) return read(argv[2]);
    std::cerr << "usage: bench_lzma_memory make ARCHIVE MIB CLAIM | read ARCHIVE\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "bench_lzma_memory: " << e.what() << "\n";
    return 1;
  }
}
