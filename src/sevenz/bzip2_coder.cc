/*
 * Decodes a bzip2 stream piece by piece as its reader pulls it. A read passes through decoding_at,
 * which places damaged data at the current position, to a loop that feeds libbz2 from the buffered
 * input and returns once some bytes come. The returned callable shares ownership of the state,
 * which so lasts from one read to the next.
 */
#include "sevenz/bzip2_coder.h"

#include <bzlib.h>

#include <algorithm>
#include <memory>

#include "sevenz/failure.h"

namespace {

struct Bzip2Stage {
  Bzip2Stage(ByteStream input, std::uint64_t out_size) : input(std::move(input)), remaining(out_size) {
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) fail();
  }
  // libbz2's state points back to the bz_stream it was set up with, so a stage must not be copied.
  Bzip2Stage(const Bzip2Stage&) = delete;
  Bzip2Stage& operator=(const Bzip2Stage&) = delete;
  ~Bzip2Stage() { BZ2_bzDecompressEnd(&stream); }

  [[noreturn]] static void fail() {
    throw SevenZipError(seven_zip_cause::BZIP2_FAILED, SevenZipError::Kind::damaged_data);
  }

  bz_stream stream{};
  PulledBytes input;
  bool input_ended = false;
  bool stream_ended = false;
  std::uint64_t remaining;
  std::uint64_t position = 0;  // in the folder's stream, of the next byte it delivers
};

void feed(Bzip2Stage& stage) {
  // next_in points into the input's buffer, which a refill overwrites, so nothing is pulled until
  // libbz2 has used up the last piece.
  if (stage.stream.avail_in > 0 || stage.input_ended) return;
  const std::string_view piece = stage.input.available();
  stage.input.take(piece.size());
  stage.stream.next_in = const_cast<char*>(piece.data());
  stage.stream.avail_in = static_cast<unsigned>(piece.size());
  stage.input_ended = piece.empty();
}

// Decodes into `buffer` until some bytes come; a stream that ends, or
// whose input ends, before the declared size is damaged.
std::size_t decode_into(Bzip2Stage& stage, char* buffer, std::size_t room) {
  // Stops at the declared size and at the window's end: at position 65000 at most 536 bytes are
  // decoded, up to 65536.
  room = room_in_window(stage.position, static_cast<std::size_t>(std::min<std::uint64_t>(room, stage.remaining)));
  if (room == 0) return 0;
  for (;;) {
    if (stage.stream_ended) throw SevenZipError(seven_zip_cause::DAMAGED);
    feed(stage);
    stage.stream.next_out = buffer;
    stage.stream.avail_out = static_cast<unsigned>(room);
    const int status = BZ2_bzDecompress(&stage.stream);
    const std::size_t produced = room - stage.stream.avail_out;
    // Tested before anything is returned, so bytes produced by a failing call are dropped.
    if (status != BZ_OK && status != BZ_STREAM_END) Bzip2Stage::fail();
    stage.stream_ended = status == BZ_STREAM_END;
    if (produced > 0) {
      stage.remaining -= produced;
      stage.position += produced;
      return produced;
    }
    if (stage.input_ended) throw SevenZipError(seven_zip_cause::DAMAGED);
  }
}

std::size_t read_decoded(Bzip2Stage& stage, char* buffer, std::size_t room) {
  return decoding_at(stage.position, [&] { return decode_into(stage, buffer, room); });
}

}  // namespace

ByteStream bzip2_stream(ByteStream input, std::uint64_t out_size) {
  auto stage = std::make_shared<Bzip2Stage>(std::move(input), out_size);
  return [stage](char* buffer, std::size_t room) { return read_decoded(*stage, buffer, room); };
}
