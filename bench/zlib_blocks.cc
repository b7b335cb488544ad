/*
 * Compresses one block of a member per call of the callback that with_zlib_blocks installs. Each
 * call reads its input from the plain source by index alone, so blocks can be made in any order,
 * but they form one raw Deflate stream only when joined by index.
 */
#include "zlib_blocks.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "zip/member_blocks.h"

namespace {

const Bytef* bytes_of(std::string_view text) { return reinterpret_cast<const Bytef*>(text.data()); }

// Block `index` of `source` with the window before it, compressed by zlib.
zip::DeflatedBlock zlib_block(const zip::MemberSource& source, std::uint64_t index) {
  const std::uint64_t size = source.header.uncompressed_size;
  const std::uint64_t start = index * zip::DEFLATE_BLOCK_SIZE;
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(zip::DEFLATE_BLOCK_SIZE, size - start));
  // Block 0 has start 0, so its window is 0 and compress() sets no dictionary.
  const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(ZLIB_WINDOW, start));
  std::string input(window + length, '\0');
  source.read(start - window, input.data(), input.size());
  const std::string_view bytes(input);
  zip::DeflatedBlock block;
  block.size = length;
  // The CRC skips the window, whose bytes belong to the block before.
  block.crc32 = static_cast<std::uint32_t>(crc32(0, bytes_of(bytes.substr(window)), static_cast<uInt>(length)));
  block.data = ZlibDeflater().compress(bytes.substr(0, window), bytes.substr(window),
                                       index + 1 == zip::deflate_block_count(size));
  return block;
}

}  // namespace

ZlibDeflater::ZlibDeflater() {
  // Negative window bits give raw Deflate, without zlib's header and trailer.
  if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

ZlibDeflater::~ZlibDeflater() { deflateEnd(&z_); }

std::string ZlibDeflater::compress(std::string_view dictionary, std::string_view data, bool last) {
  // The reset drops the previous call's history and must come before the dictionary is set, since
  // it would discard that too.
  deflateReset(&z_);
  if (!dictionary.empty()) deflateSetDictionary(&z_, bytes_of(dictionary), static_cast<uInt>(dictionary.size()));
  // The bound covers a finished stream; a sync flush adds an empty stored
  // block of five bytes.
  std::string out(deflateBound(&z_, static_cast<uLong>(data.size())) + 16, '\0');
  z_.next_in = const_cast<Bytef*>(bytes_of(data));
  z_.avail_in = static_cast<uInt>(data.size());
  z_.next_out = reinterpret_cast<Bytef*>(out.data());
  z_.avail_out = static_cast<uInt>(out.size());
  deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.resize(out.size() - z_.avail_out);
  return out;
}

zip::MemberSource with_zlib_blocks(zip::MemberSource plain) {
  // Copied before precompressed is set, so the callback's source does not hold the callback
  // itself.
  auto shared = std::make_shared<const zip::MemberSource>(plain);
  plain.precompressed = [shared](std::uint64_t index) { return zlib_block(*shared, index); };
  return plain;
}
