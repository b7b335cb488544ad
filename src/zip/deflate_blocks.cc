#include "zip/deflate_blocks.h"

#include <zlib.h>

#include <new>
#include <stdexcept>

namespace {

const Bytef* bytes_of(std::string_view text) { return reinterpret_cast<const Bytef*>(text.data()); }

// A raw Deflate stream (negative window bits: the ZIP member holds no zlib
// header) at zlib's default level, for one block. Setting one up costs
// microseconds against the milliseconds a block takes to compress.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

// Runs deflate with `flush` until all input is consumed and everything is
// out, growing `out` whenever it fills; returns the bytes produced.
std::size_t deflate_all(z_stream& stream, std::string& out, int flush) {
  std::size_t produced = 0;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    const int result = deflate(&stream, flush);
    produced = out.size() - stream.avail_out;
    if (result == Z_STREAM_ERROR) throw std::logic_error("deflate refused its stream");
    const bool done = flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0;
    if (done) return produced;
    out.resize(out.size() * 2);
  }
}

}  // namespace

std::uint64_t deflate_block_count(std::uint64_t size) {
  return size == 0 ? 1 : (size + DEFLATE_BLOCK_SIZE - 1) / DEFLATE_BLOCK_SIZE;
}

DeflatedBlock deflate_block(std::string_view dictionary, std::string_view data, bool last) {
  Deflater deflater;
  z_stream& stream = deflater.stream();
  if (!dictionary.empty()) deflateSetDictionary(&stream, bytes_of(dictionary), static_cast<uInt>(dictionary.size()));
  DeflatedBlock block;
  block.size = data.size();
  block.crc32 = static_cast<std::uint32_t>(crc32(0, bytes_of(data), static_cast<uInt>(data.size())));
  // The bound covers a finished stream; a sync flush adds an empty stored
  // block of five bytes.
  block.data.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
  stream.next_in = const_cast<Bytef*>(bytes_of(data));
  stream.avail_in = static_cast<uInt>(data.size());
  block.data.resize(deflate_all(stream, block.data, last ? Z_FINISH : Z_SYNC_FLUSH));
  return block;
}

std::uint32_t crc32_after(std::uint32_t crc, const DeflatedBlock& block) {
  return static_cast<std::uint32_t>(crc32_combine(crc, block.crc32, static_cast<z_off_t>(block.size)));
}
