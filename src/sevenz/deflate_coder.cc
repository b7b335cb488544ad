/*
 * Inflates a raw Deflate stream piece by piece as its reader pulls it. Each read goes through
 * decoding_at to a loop that hands zlib the buffered input and returns once some bytes come, while
 * the counts of bytes delivered and remaining carry over in state the returned callable keeps
 * alive.
 */
#include "sevenz/deflate_coder.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "sevenz/failure.h"

namespace {

struct InflateStage {
  InflateStage(ByteStream input, std::uint64_t out_size) : input(std::move(input)), remaining(out_size) {
    // -15: a raw stream with the full 32 KiB window, no zlib header.
    if (inflateInit2(&stream, -15) != Z_OK) fail(Z_MEM_ERROR);
  }
  // The z_stream owns zlib's allocated state, which a copy would release a second time.
  InflateStage(const InflateStage&) = delete;
  InflateStage& operator=(const InflateStage&) = delete;
  ~InflateStage() { inflateEnd(&stream); }

  [[noreturn]] static void fail(int status) {
    // Input that runs out is no damaged data, so decoding_at gives it no offset; other codes are
    // placed at the read's position.
    const auto kind = status == Z_BUF_ERROR ? SevenZipError::Kind::ends_here : SevenZipError::Kind::damaged_data;
    throw SevenZipError(seven_zip_cause::inflate_failed(status), kind);
  }

  z_stream stream{};
  PulledBytes input;
  bool input_ended = false;
  bool stream_ended = false;
  std::uint64_t remaining;
  std::uint64_t position = 0;  // in the folder's stream, of the next byte it delivers
};

void feed(InflateStage& stage) {
  // Pulling more input would overwrite the buffer that next_in still points into.
  if (stage.stream.avail_in > 0 || stage.input_ended) return;
  const std::string_view piece = stage.input.available();
  stage.input.take(piece.size());
  stage.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  stage.stream.avail_in = static_cast<uInt>(piece.size());
  stage.input_ended = piece.empty();
}

// Inflates into `buffer` until some bytes come; a stream that ends before
// the declared size is damaged, one whose input ends is zlib's buffer
// error.
std::size_t decode_into(InflateStage& stage, char* buffer, std::size_t room) {
  room = room_in_window(stage.position, static_cast<std::size_t>(std::min<std::uint64_t>(room, stage.remaining)));
  if (room == 0) return 0;
  for (;;) {
    if (stage.stream_ended) throw SevenZipError(seven_zip_cause::DAMAGED);
    feed(stage);
    stage.stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stage.stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stage.stream, Z_NO_FLUSH);
    const std::size_t produced = room - stage.stream.avail_out;
    // Kept for the next call: a stream that ends short still delivers its last bytes and fails on
    // the read after them, while one that ends at the declared size stops at the zero room above.
    stage.stream_ended = status == Z_STREAM_END;
    // Z_BUF_ERROR only says that this call could make no progress, so the loop goes on to feed
    // more input.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) InflateStage::fail(status);
    if (produced > 0) {
      stage.remaining -= produced;
      stage.position += produced;
      return produced;
    }
    // A stream that has ended is left to the test at the top of the loop, which reports it as
    // damaged instead.
    if (stage.input_ended && !stage.stream_ended) InflateStage::fail(Z_BUF_ERROR);
  }
}

std::size_t read_inflated(InflateStage& stage, char* buffer, std::size_t room) {
  return decoding_at(stage.position, [&] { return decode_into(stage, buffer, room); });
}

}  // namespace

ByteStream deflate_stream(ByteStream input, std::uint64_t out_size) {
  auto stage = std::make_shared<InflateStage>(std::move(input), out_size);
  return [stage](char* buffer, std::size_t room) { return read_inflated(*stage, buffer, room); };
}
