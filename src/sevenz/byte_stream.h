// The streams a folder's coders pass on to each other: each coder's
// decoding is a stream it pulls from its inputs (a packed stream in the
// archive, or another coder's output) and is pulled from in turn, up to the
// unpacked size the header declares for it. A stream is a plain callable,
// so that each coder keeps its state where it is made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/chunks.h"
#include "sevenz/failure.h"

// Fills up to `room` bytes at `buffer` and says how many; 0 only once the
// stream has delivered all it declares. Throws SevenZipError when its data
// is damaged or ends early; throws whatever stops the work (Ctrl+C, a
// closed item).
using ByteStream = std::function<std::size_t(char* buffer, std::size_t room)>;

// What calls for the work to stop: throws to stop it.
using StopCheck = std::function<void()>;

// The stretches of a folder's stream that are decoded whole, one after
// another: where damaged data is noticed decides which member it fails
// (windowed_decoding.h), so a decoder never decodes across their ends in
// one go.
inline constexpr std::uint64_t DECODING_WINDOW = 64 * 1024;

// The start of the window that holds the byte at `offset`.
inline std::uint64_t window_start(std::uint64_t offset) { return offset / DECODING_WINDOW * DECODING_WINDOW; }

// What a decoder whose output begins at `position` of the folder's stream
// may decode in one go of `room`: no further than the end of its window.
inline std::size_t room_in_window(std::uint64_t position, std::size_t room) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(room, DECODING_WINDOW - position % DECODING_WINDOW));
}

// Runs `read`, one go of a decoder whose next byte lies at `position` of
// the folder's stream, and places damaged data met in it (by the decoder or
// by the decoders it reads from) there: where one decoder's input is
// another's output, the place of the one nearer the folder's output counts.
template <typename Read>
std::size_t decoding_at(std::uint64_t position, Read read) {
  try {
    return read();
  } catch (SevenZipError& e) {
    if (e.kind == SevenZipError::Kind::damaged_data) e.offset = position;
    throw;
  }
}

// A stream read a byte or a few at a time, through a buffer of its own.
class PulledBytes {
 public:
  explicit PulledBytes(ByteStream stream) : stream_(std::move(stream)), buffer_(READ_CHUNK_SIZE, '\0') {}

  // The next byte, or -1 at the end of the stream.
  int next() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  // The bytes buffered now, refilled when none are left; empty at the end.
  std::string_view available() {
    if (pos_ == end_) refill();
    return std::string_view(buffer_).substr(pos_, end_ - pos_);
  }
  // Marks `count` of the available bytes as taken.
  void take(std::size_t count) { pos_ += count; }

 private:
  bool refill() {
    pos_ = 0;
    end_ = stream_(buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  ByteStream stream_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};
