/*
 * Decodes a member in pieces through liblzma's raw decoder. Stored bytes first fill a small header
 * buffer, however they are split between calls; once it is complete, its properties set up the
 * stream and the remaining bytes become the decoder's input. The caller alternates between giving
 * a piece and taking output until an empty result, because a new piece replaces the input pointer
 * and would drop unread bytes.
 */
#include "intake/zip_lzma_decoder.h"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t FIXED_HEADER_SIZE = 4;  // version, properties length
constexpr std::size_t LZMA_PROPS_SIZE = 5;    // lc/lp/pb byte, dictionary size
constexpr std::size_t OUTPUT_CHUNK_SIZE = 64 * 1024;

std::string lzma_problem(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR: return "not enough memory to decompress LZMA data";
    case LZMA_OPTIONS_ERROR: return "unsupported LZMA properties";
    case LZMA_BUF_ERROR: return "LZMA data ends too early";
    default: return "LZMA data is damaged";
  }
}

// The LZMA1 options that the 5 property bytes encode.
lzma_options_lzma decode_properties(std::string_view props, std::uint64_t size) {
  // One byte packs three numbers as (pb * 5 + lp) * 9 + lc. For example, 93 gives lc 3, then 93 /
  // 9 = 10 gives lp 0 and pb 2.
  unsigned value = static_cast<unsigned char>(props[0]);
  if (value >= 9 * 5 * 5) throw std::runtime_error(lzma_problem(LZMA_OPTIONS_ERROR));
  lzma_options_lzma options{};
  options.lc = value % 9;
  value /= 9;
  options.lp = value % 5;
  options.pb = value / 5;
  std::uint32_t dict_size = 0;
  // Little-endian: props[4] is the highest byte, so the loop runs backwards.
  for (int i = 4; i >= 1; --i) dict_size = (dict_size << 8) | static_cast<unsigned char>(props[i]);
  options.dict_size = std::max<std::uint32_t>(dict_size, LZMA_DICT_SIZE_MIN);
  // The size is known from the directory; the end marker may follow it or not.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, size);
  return options;
}

}  // namespace

// Owns the liblzma state, which lzma_end frees; a copy would free it twice.
struct ZipLzmaDecoder::Stream {
  lzma_stream lzma = LZMA_STREAM_INIT;
  std::vector<std::uint8_t> output = std::vector<std::uint8_t>(OUTPUT_CHUNK_SIZE);
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { lzma_end(&lzma); }
};

ZipLzmaDecoder::ZipLzmaDecoder(std::uint64_t size) : size_(size) {}
// Defined here because destroying the unique_ptr needs the complete Stream type.
ZipLzmaDecoder::~ZipLzmaDecoder() = default;

void ZipLzmaDecoder::start_stream(std::string_view header) {
  lzma_options_lzma options = decode_properties(header.substr(FIXED_HEADER_SIZE), size_);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto stream = std::make_unique<Stream>();
  const lzma_ret status = lzma_raw_decoder(&stream->lzma, filters);
  if (status != LZMA_OK) throw std::runtime_error(lzma_problem(status));
  // Set only after the decoder was initialised, so a non-null stream_ means it can decode.
  stream_ = std::move(stream);
}

void ZipLzmaDecoder::give(std::string_view stored) {
  while (!stream_ && !stored.empty()) {
    // Two stages: 4 bytes are wanted until the properties length can be read, then 4 + 5 = 9. Any
    // other length is refused before its properties are collected.
    std::size_t wanted = FIXED_HEADER_SIZE;
    if (header_.size() >= FIXED_HEADER_SIZE) {
      const unsigned props_size = static_cast<unsigned char>(header_[2]) | static_cast<unsigned char>(header_[3]) << 8;
      if (props_size != LZMA_PROPS_SIZE) throw std::runtime_error(lzma_problem(LZMA_OPTIONS_ERROR));
      wanted += props_size;
    }
    const std::size_t taken = std::min(wanted - header_.size(), stored.size());
    header_.append(stored.substr(0, taken));
    stored.remove_prefix(taken);
    if (header_.size() == FIXED_HEADER_SIZE + LZMA_PROPS_SIZE) start_stream(header_);
  }
  if (!stream_) return;
  stream_->lzma.next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  stream_->lzma.avail_in = stored.size();
}

std::string_view ZipLzmaDecoder::take(bool last) {
  if (!stream_) {
    if (last) throw std::runtime_error("LZMA data ends inside its header");
    return {};
  }
  lzma_stream& lzma = stream_->lzma;
  while (!ended_) {
    lzma.next_out = stream_->output.data();
    lzma.avail_out = stream_->output.size();
    const lzma_ret status = lzma_code(&lzma, last ? LZMA_FINISH : LZMA_RUN);
    const std::string_view produced(reinterpret_cast<const char*>(stream_->output.data()),
                                    stream_->output.size() - lzma.avail_out);
    if (status == LZMA_STREAM_END) {
      ended_ = true;
    } else if (status != LZMA_OK) {
      throw std::runtime_error(lzma_problem(status));
    }
    if (!produced.empty()) return produced;
    // Input is checked only after a decoding call, since output may still be pending when it is
    // used up. With `last` the loop goes on, and liblzma reports LZMA_BUF_ERROR once repeated
    // calls make no progress.
    if (!last && lzma.avail_in == 0) break;
  }
  return {};
}
