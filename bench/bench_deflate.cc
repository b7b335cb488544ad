// The Deflate encoders the writer could use, each on one CPU, over the
// benchmarks' mixed data; it prints figures and checks only that what it
// measured inflates back. Usage: bench_deflate
//   - a large member in blocks: zlib level 6 in blocks of 128 KiB with the
//     32 KiB before each as preset dictionary and a sync flush after it (the
//     writer's first encoder), against the writer's libdeflate blocks
//     (deflate_blocks.h) at several block sizes, with and without the scan
//     that lets a block continue the stream;
//   - whole small members of several sizes, zlib and libdeflate, each with
//     an encoder made per member or kept;
//   - the CRC-32 of zlib and of libdeflate.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "mixed_data.h"
#include "zip/deflate_blocks.h"
#include "zlib_blocks.h"

namespace {

constexpr std::size_t SAMPLE_SIZE = 64u << 20;
constexpr std::size_t ZLIB_BLOCK = 128u << 10;

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of three runs, which on a shared machine is the least disturbed.
double best_seconds(const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, seconds_of(work));
  return best;
}

const Bytef* bytes_of(std::string_view text) { return reinterpret_cast<const Bytef*>(text.data()); }

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

std::string libdeflate_whole(libdeflate_compressor& compressor, std::string_view data) {
  std::string out(libdeflate_deflate_compress_bound(&compressor, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(&compressor, data.data(), data.size(), out.data(), out.size()));
  return out;
}

void expect_inflates_to(std::string_view stream, std::string_view data) {
  std::string out(data.size(), '\0');
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = const_cast<Bytef*>(bytes_of(stream));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (result != Z_STREAM_END || z.avail_in != 0 || out != data) throw std::runtime_error("a stream inflates wrongly");
}

void print_row(const char* what, std::size_t block, double seconds, std::size_t in, std::size_t out) {
  std::printf("  %-36s %6zu KiB %7.1f MB/s %10zu bytes %7.3f %%\n", what, block >> 10, in / seconds / 1e6, out,
              100.0 * out / in);
}

// `data` cut into blocks of `block` bytes, each compressed by `compress`
// (block, last) and joined; prints the speed and the size.
void in_blocks(const char* what, std::string_view data, std::size_t block,
               const std::function<std::string(std::size_t start, bool last)>& compress) {
  std::string joined;
  const double seconds = best_seconds([&] {
    joined.clear();
    for (std::size_t start = 0; start < data.size(); start += block) {
      joined += compress(start, start + block >= data.size());
    }
  });
  print_row(what, block, seconds, data.size(), joined.size());
  expect_inflates_to(joined, data);
}

void large_member(const char* kind, std::string_view data) {
  std::printf("%s, one member of %zu MiB in blocks, one CPU (best of 3)\n", kind, data.size() >> 20);
  ZlibDeflater zlib;
  in_blocks("zlib 6, dictionary, sync flush", data, ZLIB_BLOCK, [&](std::size_t start, bool last) {
    const std::size_t window = std::min(start, ZLIB_WINDOW);
    return zlib.compress(data.substr(start - window, window), data.substr(start, ZLIB_BLOCK), last);
  });
  const Compressor compressor(libdeflate_alloc_compressor(6));
  zip::BlockEncoders encoders;
  for (std::size_t block : {128u << 10, 256u << 10, 512u << 10, 1u << 20, 4u << 20}) {
    const char* marker =
        block == zip::DEFLATE_BLOCK_SIZE ? "libdeflate 6, the writer's blocks *" : "libdeflate 6, the writer's blocks";
    in_blocks(marker, data, block, [&](std::size_t start, bool last) {
      return encoders.deflate_block(data.substr(start, block), last).data;
    });
    std::string whole_only;
    const double seconds = best_seconds([&] {
      std::size_t out = 0;
      for (std::size_t start = 0; start < data.size(); start += block) {
        out += libdeflate_whole(*compressor, data.substr(start, block)).size();
      }
      whole_only.resize(out);
    });
    print_row("  the same without the scan", block, seconds, data.size(), whole_only.size());
  }
}

// Members of `size` bytes cut from `data`, each compressed whole: the
// microseconds per member of each encoder, and the output's share.
void small_members(std::string_view data, std::size_t size) {
  const std::size_t count = std::min<std::size_t>(data.size() / size, 20000);
  const std::size_t in = count * size;
  auto member = [&](std::size_t i) { return data.substr(i * size, size); };
  std::size_t zlib_out = 0, libdeflate_out = 0;
  const double zlib_new = best_seconds([&] {
    for (std::size_t i = 0; i < count; ++i) ZlibDeflater().compress({}, member(i), true);
  });
  ZlibDeflater zlib;
  const double zlib_kept = best_seconds([&] {
    zlib_out = 0;
    for (std::size_t i = 0; i < count; ++i) zlib_out += zlib.compress({}, member(i), true).size();
  });
  const double libdeflate_new = best_seconds([&] {
    for (std::size_t i = 0; i < count; ++i) libdeflate_whole(*Compressor(libdeflate_alloc_compressor(6)), member(i));
  });
  zip::BlockEncoders encoders;
  const double libdeflate_kept = best_seconds([&] {
    libdeflate_out = 0;
    for (std::size_t i = 0; i < count; ++i) libdeflate_out += encoders.deflate_block(member(i), true).data.size();
  });
  std::printf("  %8zu B %9.2f %9.2f %7.3f %% %9.2f %9.2f %7.3f %%\n", size, zlib_new / count * 1e6,
              zlib_kept / count * 1e6, 100.0 * zlib_out / in, libdeflate_new / count * 1e6,
              libdeflate_kept / count * 1e6, 100.0 * libdeflate_out / in);
}

void checksums(std::string_view data) {
  unsigned long zlib = 0;
  std::uint32_t libdeflate = 0;
  const double zlib_seconds = best_seconds([&] { zlib = crc32(0, bytes_of(data), static_cast<uInt>(data.size())); });
  const double libdeflate_seconds = best_seconds([&] { libdeflate = libdeflate_crc32(0, data.data(), data.size()); });
  if (zlib != libdeflate) throw std::runtime_error("the two CRC-32 differ");
  std::printf("CRC-32 of %zu MiB: zlib %.0f MB/s, libdeflate %.0f MB/s\n", data.size() >> 20,
              data.size() / zlib_seconds / 1e6, data.size() / libdeflate_seconds / 1e6);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Random random;
  const std::string noise = incompressible(random, SAMPLE_SIZE);
  const std::string text = text_like(random, SAMPLE_SIZE);
  std::printf("zlib %s, libdeflate %s; the writer's block size is marked *\n", zlibVersion(),
              LIBDEFLATE_VERSION_STRING);
  checksums(text);
  large_member("text-like", text);
  large_member("incompressible", noise);
  for (const auto& [kind, data] : {std::pair{"text-like", &text}, std::pair{"incompressible", &noise}}) {
    std::printf("%s, whole members, one CPU (best of 3): us per member, encoder made per member or kept\n", kind);
    std::printf("  %10s %9s %9s %9s %9s %9s %9s\n", "member", "zlib new", "kept", "size", "libdefl.", "kept",
                "size");
    for (std::size_t size : {100u, 300u, 1000u, 3000u, 10000u, 100000u, 1000000u}) small_members(*data, size);
  }
  return 0;
}
