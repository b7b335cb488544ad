/*
 * Pulls a member's stored pieces through one libbz2 stream and passes on what each call yields
 * before making the next, so one fixed buffer serves output of every size. The loop ends only by
 * returning at the stream's end mark or by an exception.
 */
#include "zip/bzip2_decoder.h"

#include <bzlib.h>

#include <vector>

#include "zip/member_error.h"

namespace zip {

namespace {

// A bzip2 decompression stream, ended when it goes.
struct Bunzipper {
  bz_stream stream{};
  Bunzipper() {
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
      throw MemberError("out of memory while decompressing bzip2 data");
    }
  }
  Bunzipper(const Bunzipper&) = delete;
  Bunzipper& operator=(const Bunzipper&) = delete;
  ~Bunzipper() { BZ2_bzDecompressEnd(&stream); }
};

[[noreturn]] void fail_bunzip(int status) {
  if (status == BZ_MEM_ERROR) throw MemberError("out of memory while decompressing bzip2 data");
  throw MemberError("the bzip2 data is damaged");
}

}  // namespace

void decode_bzip2(MemberInput& input, MemberOutput& output) {
  Bunzipper bunzipper;
  bz_stream& stream = bunzipper.stream;
  std::vector<char> buffer(READ_CHUNK_SIZE);
  for (;;) {
    // A new piece is taken only once the last is used up, since replacing next_in sooner would
    // drop unread bytes.
    if (stream.avail_in == 0 && !input.done()) {
      const std::string_view piece = input.next();
      stream.next_in = const_cast<char*>(piece.data());
      stream.avail_in = static_cast<unsigned>(piece.size());
    }
    const bool input_left = stream.avail_in > 0 || !input.done();
    const std::size_t room = output.room(buffer.size());
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<unsigned>(room);
    const int status = BZ2_bzDecompress(&stream);
    const std::size_t produced = room - stream.avail_out;
    output.put(std::string_view(buffer.data(), produced));
    if (status == BZ_STREAM_END) return;
    if (status != BZ_OK) fail_bunzip(status);
    // libbz2 answers BZ_OK even when starved, so truncation shows only as a call that had no input
    // and gave no output. An empty member fails here in the first round.
    if (produced == 0 && !input_left) throw MemberError("the bzip2 data ends too early");
  }
}

}  // namespace zip
