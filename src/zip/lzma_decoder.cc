#include "zip/lzma_decoder.h"

#include <lzma.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zip/member_error.h"

namespace zip {

namespace {

constexpr std::size_t FIXED_HEADER_SIZE = 4;  // version, properties length
constexpr std::size_t PROPERTIES_SIZE = 5;    // lc/lp/pb byte, dictionary size
constexpr std::uint32_t DICTIONARY_FLOOR = 4096;

std::string lzma_problem(lzma_ret status) {
  switch (status) {
    case LZMA_MEM_ERROR: return "out of memory while decompressing LZMA data";
    case LZMA_OPTIONS_ERROR: return "unsupported LZMA properties";
    case LZMA_BUF_ERROR: return "LZMA data ends too early";
    default: return "LZMA data is damaged";
  }
}

// The stored header, read whole even when it spans pieces.
std::string read_header(MemberInput& input) {
  std::string header;
  while (header.size() < FIXED_HEADER_SIZE + PROPERTIES_SIZE && !input.done()) {
    header += input.next(FIXED_HEADER_SIZE + PROPERTIES_SIZE - header.size());
  }
  if (header.size() < FIXED_HEADER_SIZE + PROPERTIES_SIZE) throw MemberError("LZMA data ends inside its header");
  const unsigned properties_size = static_cast<unsigned char>(header[2]) | static_cast<unsigned char>(header[3]) << 8;
  if (properties_size != PROPERTIES_SIZE) throw MemberError(lzma_problem(LZMA_OPTIONS_ERROR));
  return header;
}

// The LZMA1 options that the properties encode, for a stream of `size`
// bytes, with the dictionary size the properties claim.
lzma_options_lzma decode_properties(std::string_view properties, std::uint64_t size) {
  unsigned value = static_cast<unsigned char>(properties[0]);
  if (value >= 9 * 5 * 5) throw MemberError(lzma_problem(LZMA_OPTIONS_ERROR));
  lzma_options_lzma options{};
  options.lc = value % 9;
  value /= 9;
  options.lp = value % 5;
  options.pb = value / 5;
  for (int i = 4; i >= 1; --i) options.dict_size = (options.dict_size << 8) | static_cast<unsigned char>(properties[i]);
  // The size is known from the directory; the end marker may follow it or not.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(options, size);
  return options;
}

// The claimed dictionary, bounded by the stream's size and floored.
std::uint32_t bounded_dictionary(std::uint32_t claimed, std::uint64_t size) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(claimed, std::max<std::uint64_t>(size, DICTIONARY_FLOOR)));
}

struct Decoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() { lzma_end(&stream); }
};

// One pass over the stream that follows the header in `input`, with
// `options`; returns LZMA_STREAM_END when it is complete, else the failure.
lzma_ret decode_pass(MemberInput& input, const lzma_options_lzma& options, MemberOutput& output) {
  Decoder decoder;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, const_cast<lzma_options_lzma*>(&options)},
                                 {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret started = lzma_raw_decoder(&decoder.stream, filters);
  if (started != LZMA_OK) return started;
  lzma_stream& stream = decoder.stream;
  std::vector<std::uint8_t> buffer(READ_CHUNK_SIZE);
  for (;;) {
    if (stream.avail_in == 0 && !input.done()) {
      const std::string_view piece = input.next();
      stream.next_in = reinterpret_cast<const std::uint8_t*>(piece.data());
      stream.avail_in = piece.size();
    }
    const std::size_t room = output.room(buffer.size());
    stream.next_out = buffer.data();
    stream.avail_out = room;
    const lzma_ret status = lzma_code(&stream, stream.avail_in == 0 && input.done() ? LZMA_FINISH : LZMA_RUN);
    output.put(std::string_view(reinterpret_cast<const char*>(buffer.data()), room - stream.avail_out));
    if (status != LZMA_OK) return status;
  }
}

// The failure of a pass that did not end with the stream. liblzma decodes
// exactly the declared size; a data error once all of it has come means the
// stream does not end there but goes on.
[[noreturn]] void fail_pass(lzma_ret status, const MemberOutput& output) {
  if (status == LZMA_DATA_ERROR && output.complete()) output.fail_beyond_declared_size();
  throw MemberError(lzma_problem(status));
}

}  // namespace

std::uint64_t lzma_decoding_memory(std::uint64_t declared_size) {
  return std::min<std::uint64_t>(declared_size, TRIAL_DICTIONARY_SIZE);
}

void decode_lzma(MemberInput& input, MemberOutput& output) {
  const std::string header = read_header(input);
  lzma_options_lzma options = decode_properties(std::string_view(header).substr(FIXED_HEADER_SIZE),
                                                output.declared_size());
  const std::uint32_t bound = bounded_dictionary(options.dict_size, output.declared_size());
  if (bound > TRIAL_DICTIONARY_SIZE) {
    options.dict_size = TRIAL_DICTIONARY_SIZE;
    const lzma_ret trial = decode_pass(input, options, output);
    if (trial == LZMA_STREAM_END) return;
    if (trial != LZMA_DATA_ERROR || output.complete()) fail_pass(trial, output);
    input.restart();
    read_header(input);
    output.restart();
  }
  options.dict_size = bound;
  const lzma_ret status = decode_pass(input, options, output);
  if (status != LZMA_STREAM_END) fail_pass(status, output);
}

}  // namespace zip
