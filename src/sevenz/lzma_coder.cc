#include "sevenz/lzma_coder.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sevenz/failure.h"

namespace {

using seven_zip_cause::DAMAGED;

[[noreturn]] void fail_lzma(lzma_ret status) {
  throw SevenZipError(seven_zip_cause::lzma_failed(status), SevenZipError::Kind::damaged_data);
}

// One raw decoder pulling its input from a stream, up to its declared size.
struct LzmaStage {
  LzmaStage(ByteStream input, std::uint64_t out_size, std::uint64_t first_offset, bool is_filter)
      : input(std::move(input)), remaining(out_size), position(first_offset), is_filter(is_filter) {}
  LzmaStage(const LzmaStage&) = delete;
  LzmaStage& operator=(const LzmaStage&) = delete;
  ~LzmaStage() { lzma_end(&stream); }

  lzma_stream stream = LZMA_STREAM_INIT;
  PulledBytes input;
  bool input_ended = false;
  bool stream_ended = false;
  std::uint64_t remaining;  // bytes still to deliver
  std::uint64_t position;   // in the folder's stream, of the next byte it delivers
  // A filter keeps every byte where it is, so damage its input meets keeps
  // its place; a decoder's own place is where it counts.
  bool is_filter;
};

// Gives the decoder more input once it has taken all it had.
void feed(LzmaStage& stage) {
  if (stage.stream.avail_in > 0 || stage.input_ended) return;
  const std::string_view piece = stage.input.available();
  stage.input.take(piece.size());
  stage.stream.next_in = reinterpret_cast<const std::uint8_t*>(piece.data());
  stage.stream.avail_in = piece.size();
  stage.input_ended = piece.empty();
}

// Decodes into `buffer` until some bytes come: a decoder that ends, or
// whose input ends, before its declared size is damaged; liblzma's own
// refusal says its code.
std::size_t decode_into(LzmaStage& stage, char* buffer, std::size_t room) {
  room = room_in_window(stage.position, static_cast<std::size_t>(std::min<std::uint64_t>(room, stage.remaining)));
  if (room == 0) return 0;
  if (stage.stream_ended) throw SevenZipError(DAMAGED);
  stage.stream.next_out = reinterpret_cast<std::uint8_t*>(buffer);
  stage.stream.avail_out = room;
  for (;;) {
    feed(stage);
    const lzma_ret status = lzma_code(&stage.stream, stage.input_ended ? LZMA_FINISH : LZMA_RUN);
    const std::size_t produced = room - stage.stream.avail_out;
    stage.stream_ended = status == LZMA_STREAM_END;
    if (status == LZMA_BUF_ERROR || (stage.stream_ended && produced == 0)) throw SevenZipError(DAMAGED);
    if (status != LZMA_OK && status != LZMA_STREAM_END) fail_lzma(status);
    if (produced > 0) {
      stage.remaining -= produced;
      stage.position += produced;
      return produced;
    }
  }
}

std::size_t read_decoded(LzmaStage& stage, char* buffer, std::size_t room) {
  if (stage.is_filter) return decode_into(stage, buffer, room);
  return decoding_at(stage.position, [&] { return decode_into(stage, buffer, room); });
}

// A stream over a raw decoder of `filters` (in 7-Zip's coder order, the
// LZMA one last).
ByteStream raw_decoder_stream(ByteStream input, const lzma_filter* filters, std::uint64_t out_size,
                              std::uint64_t first_offset, bool is_filter) {
  auto stage = std::make_shared<LzmaStage>(std::move(input), out_size, first_offset, is_filter);
  const lzma_ret started = lzma_raw_decoder(&stage->stream, filters);
  if (started != LZMA_OK) fail_lzma(started);
  return [stage](char* buffer, std::size_t room) { return read_decoded(*stage, buffer, room); };
}

std::uint32_t dictionary_option(std::uint64_t dictionary, std::uint64_t out_size) {
  return static_cast<std::uint32_t>(needed_dictionary(dictionary, out_size));
}

// Frames the bytes of `input` as LZMA2 stored chunks (the first resetting
// the dictionary, each at most 64 KiB), ended by LZMA2's end mark.
struct StoredChunks {
  explicit StoredChunks(ByteStream input) : input(std::move(input)) {}

  PulledBytes input;
  std::string header;          // chunk header bytes not yet handed on
  std::size_t chunk_left = 0;  // data bytes of the current chunk not yet handed on
  bool first = true;
  bool ended = false;
};

// Starts the next chunk over the bytes `input` has buffered, or the end mark.
void start_chunk(StoredChunks& chunks) {
  const std::size_t length = chunks.input.available().size();
  if (length == 0) {
    chunks.header = std::string(1, '\0');
    chunks.ended = true;
    return;
  }
  chunks.header = {static_cast<char>(chunks.first ? 1 : 2), static_cast<char>((length - 1) >> 8),
                   static_cast<char>((length - 1) & 0xFF)};
  chunks.chunk_left = length;
  chunks.first = false;
}

std::size_t read_framed(StoredChunks& chunks, char* buffer, std::size_t room) {
  if (chunks.header.empty() && chunks.chunk_left == 0) {
    if (chunks.ended) return 0;
    start_chunk(chunks);
  }
  if (!chunks.header.empty()) {
    const std::size_t length = std::min(room, chunks.header.size());
    std::memcpy(buffer, chunks.header.data(), length);
    chunks.header.erase(0, length);
    return length;
  }
  const std::string_view data = chunks.input.available().substr(0, std::min(room, chunks.chunk_left));
  std::memcpy(buffer, data.data(), data.size());
  chunks.input.take(data.size());
  chunks.chunk_left -= data.size();
  return data.size();
}

ByteStream stored_chunks(ByteStream input) {
  auto chunks = std::make_shared<StoredChunks>(std::move(input));
  return [chunks](char* buffer, std::size_t room) { return read_framed(*chunks, buffer, room); };
}

std::uint32_t little_endian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// LZMA's first property byte: literal context and position bits and
// position bits, (pb * 5 + lp) * 9 + lc.
bool decode_lclppb(unsigned byte, lzma_options_lzma& options) {
  if (byte >= 9 * 5 * 5) return false;
  options.lc = byte % 9;
  options.lp = byte / 9 % 5;
  options.pb = byte / 45;
  return true;
}

}  // namespace

std::optional<std::uint64_t> lzma2_dictionary_size(std::string_view properties) {
  if (properties.size() != 1) return std::nullopt;
  const unsigned bits = static_cast<unsigned char>(properties[0]);
  if (bits > 40) return std::nullopt;
  if (bits == 40) return 0xFFFFFFFFu;
  return std::uint64_t{2u | (bits & 1u)} << (bits / 2 + 11);
}

std::optional<std::uint64_t> lzma_dictionary_size(std::string_view properties) {
  if (properties.size() != 5) return std::nullopt;
  return little_endian32(properties.substr(1));
}

std::uint64_t needed_dictionary(std::uint64_t dictionary, std::uint64_t out_size) {
  return std::max(LZMA_SMALLEST_DICTIONARY, std::min(dictionary, out_size));
}

ByteStream lzma2_stream(ByteStream input, std::string_view properties, std::uint64_t out_size,
                        std::uint64_t first_offset) {
  const std::optional<std::uint64_t> dictionary = lzma2_dictionary_size(properties);
  if (!dictionary) fail_lzma(LZMA_OPTIONS_ERROR);
  lzma_options_lzma options{};
  options.dict_size = dictionary_option(*dictionary, out_size);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  return raw_decoder_stream(std::move(input), filters, out_size, first_offset, false);
}

ByteStream lzma1_stream(ByteStream input, std::string_view properties, std::uint64_t out_size) {
  const std::optional<std::uint64_t> dictionary = lzma_dictionary_size(properties);
  lzma_options_lzma options{};
  if (!dictionary || !decode_lclppb(static_cast<unsigned char>(properties[0]), options)) fail_lzma(LZMA_OPTIONS_ERROR);
  options.dict_size = dictionary_option(*dictionary, out_size);
  // The size is the header's, and decoding stops there: whatever follows
  // in the stream (an end mark, or the range coder's last bytes, which
  // liblzma checks only where it is told the size) is not looked at.
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  return raw_decoder_stream(std::move(input), filters, out_size, 0, false);
}

ByteStream lzma_filter_stream(ByteStream input, std::uint64_t filter, std::string_view properties,
                              std::uint64_t out_size) {
  lzma_options_delta delta{};
  lzma_options_bcj bcj{};
  void* options = &bcj;
  if (filter == LZMA_FILTER_DELTA) {
    if (properties.size() != 1) fail_lzma(LZMA_OPTIONS_ERROR);
    delta.type = LZMA_DELTA_TYPE_BYTE;
    delta.dist = static_cast<std::uint32_t>(static_cast<unsigned char>(properties[0])) + 1;
    options = &delta;
  } else if (properties.size() == 4) {
    bcj.start_offset = little_endian32(properties);
  } else if (!properties.empty()) {
    fail_lzma(LZMA_OPTIONS_ERROR);
  }
  lzma_options_lzma stored{};
  stored.dict_size = LZMA_SMALLEST_DICTIONARY;
  const lzma_filter filters[] = {{filter, options}, {LZMA_FILTER_LZMA2, &stored}, {LZMA_VLI_UNKNOWN, nullptr}};
  return raw_decoder_stream(stored_chunks(std::move(input)), filters, out_size, 0, true);
}
