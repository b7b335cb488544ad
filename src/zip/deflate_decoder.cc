/*
 * Runs a member's stored pieces through one zlib inflate stream, emptying a single reused buffer
 * into the output after every call. Each round refills the input if it is used up, inflates,
 * delivers, and only then judges the status, so bytes made by the final call are not lost.
 */
#include "zip/deflate_decoder.h"

#include <zlib.h>

#include <string>
#include <vector>

#include "zip/member_error.h"

namespace zip {

namespace {

// A raw inflate stream, ended when it goes.
struct Inflater {
  z_stream stream{};
  Inflater() {
    // -15: a raw stream with the full 32 KiB window, no zlib header.
    if (inflateInit2(&stream, -15) != Z_OK) throw MemberError("out of memory while decompressing Deflate data");
  }
  // zlib's internal state points back to its z_stream, so a copy would be unusable and would share
  // state that is freed once.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream); }
};

[[noreturn]] void fail_inflate(int status) {
  if (status == Z_MEM_ERROR) throw MemberError("out of memory while decompressing Deflate data");
  throw MemberError("the Deflate data is damaged");
}

}  // namespace

void decode_deflate(MemberInput& input, MemberOutput& output) {
  Inflater inflater;
  z_stream& stream = inflater.stream;
  std::vector<unsigned char> buffer(READ_CHUNK_SIZE);
  for (;;) {
    if (stream.avail_in == 0 && !input.done()) {
      const std::string_view piece = input.next();
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      stream.avail_in = static_cast<uInt>(piece.size());
    }
    const std::size_t room = output.room(buffer.size());
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    output.put(std::string_view(reinterpret_cast<const char*>(buffer.data()), room - stream.avail_out));
    if (status == Z_STREAM_END) return;
    // Z_BUF_ERROR only means this call could make no progress, so it is truncation just when no
    // input remains either; otherwise the next round refills and goes on.
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && input.done()) {
      throw MemberError("the Deflate data ends too early");
    }
    if (status != Z_OK && status != Z_BUF_ERROR) fail_inflate(status);
  }
}

}  // namespace zip
