/*
 * Decodes one member by finding its method's row in a table and running that row's decoder between
 * an input bounded to the stored bytes and an output that checks what comes out. The same table
 * tells how much memory decoding takes, so the two answers cannot disagree on which methods are
 * supported.
 */
#include "zip/member_decoder.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "zip/bzip2_decoder.h"
#include "zip/deflate_decoder.h"
#include "zip/format.h"
#include "zip/lzma_decoder.h"
#include "zip/member_error.h"
#include "zip/member_input.h"
#include "zip/member_output.h"

namespace zip {

namespace {

void copy_stored(MemberInput& input, MemberOutput& output) {
  while (!input.done()) output.put(input.next());
}

std::uint64_t no_memory(std::uint64_t) { return 0; }
std::uint64_t bzip2_memory(std::uint64_t) { return BZIP2_DECODING_MEMORY; }

// A compression method the reader supports.
struct Method {
  std::uint16_t number;
  void (*decode)(MemberInput& input, MemberOutput& output);
  std::uint64_t (*decoding_memory)(std::uint64_t declared_size);
};

// Every method the reader supports, once; a member of any other cannot be
// read.
constexpr Method METHODS[] = {
    {METHOD_STORED, copy_stored, no_memory},
    {METHOD_DEFLATE, decode_deflate, no_memory},
    {METHOD_BZIP2, decode_bzip2, bzip2_memory},
    {METHOD_LZMA, decode_lzma, lzma_decoding_memory},
};

// Null when no row has `number`; otherwise a pointer into the static table, which needs no
// freeing.
const Method* supported_method(std::uint16_t number) {
  const auto found = std::find_if(std::begin(METHODS), std::end(METHODS),
                                  [number](const Method& method) { return method.number == number; });
  return found == std::end(METHODS) ? nullptr : found;
}

}  // namespace

void decode_member(const ByteSource& archive, const EntryHeader& header, const ChunkSink& sink) {
  if ((header.flags & FLAG_ENCRYPTED) != 0) throw MemberError("it is encrypted, and no password is given");
  const Method* method = supported_method(header.method);
  if (!method) throw MemberError("its compression method " + std::to_string(header.method) + " is not supported");
  MemberInput input(archive, member_data(archive, header));
  MemberOutput output(header.uncompressed_size, header.crc32, sink);
  method->decode(input, output);
  // A decoder may return normally with too few bytes, as copy_stored() does when the stored data
  // is shorter than declared; this call turns that into an error.
  output.finish();
}

std::uint64_t decoding_memory(const EntryHeader& header) {
  const Method* method = supported_method(header.method);
  // An unsupported method counts as zero instead of throwing; decode_member() reports it.
  return method ? method->decoding_memory(header.uncompressed_size) : 0;
}

}  // namespace zip
