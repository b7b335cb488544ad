#include "zip/deflate_blocks.h"

#include <libdeflate.h>
#include <zlib.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace zip {

namespace {

// libdeflate's default level, the one zlib's default stands for too.
constexpr int DEFAULT_LEVEL = 6;

std::string compress_whole(libdeflate_compressor& compressor, std::string_view data) {
  std::string stream(libdeflate_deflate_compress_bound(&compressor, data.size()), '\0');
  const std::size_t size = libdeflate_deflate_compress(&compressor, data.data(), data.size(), stream.data(), stream.size());
  if (size == 0) throw std::logic_error("libdeflate overran its own bound");
  stream.resize(size);
  return stream;
}

// A raw zlib inflater (negative window bits: no zlib header), used only to
// find where the Deflate blocks of a stream begin and end.
class Inflater {
 public:
  explicit Inflater(std::string_view stream) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    stream_.avail_in = static_cast<uInt>(stream.size());
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
};

// Bit offsets (counted from the stream's first bit, low bit of each byte
// first) of the last Deflate block's header and of the stream's end.
struct LastBlock {
  std::size_t header_bit = 0;
  std::size_t end_bit = 0;
};

// Inflates `stream` into a scratch buffer, stopping between its Deflate
// blocks (Z_BLOCK): zlib then says how many bits of the last byte it read
// are unused, and whether the block just done was the last.
LastBlock find_last_block(std::string_view stream) {
  Inflater inflater(stream);
  z_stream& z = inflater.stream();
  char scratch[32 * 1024];
  LastBlock last;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(scratch);
    z.avail_out = sizeof scratch;
    const int status = inflate(&z, Z_BLOCK);
    if (status == Z_MEM_ERROR) throw std::bad_alloc();  // its window, made at the first call
    if (status != Z_OK) throw std::logic_error("libdeflate made a stream zlib cannot read");
    const bool between_blocks = (z.data_type & 128) != 0;
    if (!between_blocks) continue;
    const std::size_t bit = z.total_in * 8 - (z.data_type & 7);
    if ((z.data_type & 64) != 0) {
      last.end_bit = bit;
      return last;
    }
    last.header_bit = bit;
  }
}

// Turns a whole stream into the start of a longer one: the last block's
// final bit cleared, then an empty stored block (three zero header bits,
// zeros to the byte boundary, LEN 0 and NLEN 0xFFFF).
void continue_stream(std::string& stream) {
  const LastBlock last = find_last_block(stream);
  stream[last.header_bit / 8] = static_cast<char>(stream[last.header_bit / 8] & ~(1 << (last.header_bit % 8)));
  const std::size_t used_bits = last.end_bit % 8;
  stream.resize((last.end_bit + 7) / 8);
  if (used_bits != 0) stream.back() = static_cast<char>(stream.back() & ((1 << used_bits) - 1));
  // The header's three bits fit after the used ones, or spill into a byte of their own.
  if (used_bits == 0 || used_bits > 5) stream.push_back('\0');
  stream.append("\x00\x00\xFF\xFF", 4);
}

}  // namespace

std::uint64_t deflate_block_count(std::uint64_t size) {
  return size == 0 ? 1 : (size + DEFLATE_BLOCK_SIZE - 1) / DEFLATE_BLOCK_SIZE;
}

void BlockEncoders::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

BlockEncoders::BlockEncoders() = default;
BlockEncoders::~BlockEncoders() = default;

DeflatedBlock BlockEncoders::deflate_block(std::string_view data, bool last) {
  DeflatedBlock block;
  block.size = data.size();
  block.crc32 = libdeflate_crc32(0, data.data(), data.size());
  Compressor compressor = take();
  block.data = compress_whole(*compressor, data);
  give_back(std::move(compressor));
  if (!last) continue_stream(block.data);
  // The bound's slack would otherwise stay held while the block waits for its turn.
  block.data.shrink_to_fit();
  return block;
}

BlockEncoders::Compressor BlockEncoders::take() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      Compressor compressor = std::move(idle_.back());
      idle_.pop_back();
      return compressor;
    }
  }
  Compressor compressor(libdeflate_alloc_compressor(DEFAULT_LEVEL));
  if (!compressor) throw std::bad_alloc();
  return compressor;
}

void BlockEncoders::give_back(Compressor compressor) {
  const std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(compressor));
}

std::uint32_t crc32_after(std::uint32_t crc, const DeflatedBlock& block) {
  return static_cast<std::uint32_t>(crc32_combine(crc, block.crc32, static_cast<z_off_t>(block.size)));
}

}  // namespace zip
