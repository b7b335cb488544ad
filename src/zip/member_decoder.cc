/*
 * Picks a ZIP member's decoder from one table keyed by method number, which the memory estimate
 * consults too, so a single row serves both. The decoders share one signature: they pull stored
 * pieces from the input and put decoded bytes into the output, which is built around the caller's
 * sink.
 */
#include "zip/member_decoder.h"

#include <algorithm>
#include <iterator>

#include "zip/bzip2_decoder.h"
#include "zip/deflate_decoder.h"
#include "zip/format.h"
#include "zip/lzma_decoder.h"
#include "zip/member_error.h"
#include "zip/member_input.h"
#include "zip/member_output.h"

namespace zf = zip_format;

namespace {

void copy_stored(ZipMemberInput& input, ZipMemberOutput& output) {
  while (!input.done()) output.put(input.next());
}

std::uint64_t no_memory(std::uint64_t) { return 0; }
// Ignores the declared size, so even a ten-byte member counts the full figure.
std::uint64_t bzip2_memory(std::uint64_t) { return BZIP2_DECODING_MEMORY; }

// A compression method the reader supports.
struct ZipMethod {
  std::uint16_t number;
  void (*decode)(ZipMemberInput& input, ZipMemberOutput& output);
  std::uint64_t (*decoding_memory)(std::uint64_t declared_size);
};

// Every method the reader supports, once; a member of any other cannot be
// read.
constexpr ZipMethod METHODS[] = {
    {zf::METHOD_STORED, copy_stored, no_memory},
    {zf::METHOD_DEFLATE, decode_zip_deflate, no_memory},
    {zf::METHOD_BZIP2, decode_zip_bzip2, bzip2_memory},
    {zf::METHOD_LZMA, decode_zip_lzma, zip_lzma_decoding_memory},
};

const ZipMethod* supported_method(std::uint16_t number) {
  const auto found = std::find_if(std::begin(METHODS), std::end(METHODS),
                                  [number](const ZipMethod& method) { return method.number == number; });
  return found == std::end(METHODS) ? nullptr : found;
}

}  // namespace

void decode_zip_member(const ByteSource& archive, const ZipMemberRecord& record, const ChunkSink& sink) {
  // Tested before the method, so an encrypted member of an unsupported method reports the missing
  // password.
  if ((record.flags & zf::FLAG_ENCRYPTED) != 0) throw ZipMemberError("No password provided");
  const ZipMethod* method = supported_method(record.method);
  if (!method) throw ZipMemberError("Compression method not supported");
  ZipMemberInput input(archive, zip_member_data(archive, record));
  ZipMemberOutput output(record.uncompressed_size, record.crc, sink);
  method->decode(input, output);
  // Must follow the decoder, since the total size and CRC-32 can be judged only once the last byte
  // is put.
  output.finish();
}

std::uint64_t zip_decoding_memory(const ZipMemberRecord& record) {
  const ZipMethod* method = supported_method(record.method);
  // An unsupported method gives 0 rather than throwing; an LZMA member declaring 40 MiB gives 16
  // MiB, the trial dictionary.
  return method ? method->decoding_memory(record.uncompressed_size) : 0;
}
