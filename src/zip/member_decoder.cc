#include "zip/member_decoder.h"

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

bool is_supported_method(std::uint16_t method) {
  return method == zf::METHOD_STORED || method == zf::METHOD_DEFLATE || method == zf::METHOD_BZIP2 ||
         method == zf::METHOD_LZMA;
}

}  // namespace

void decode_zip_member(const ByteSource& archive, const ZipMemberRecord& record, const ChunkSink& sink) {
  if ((record.flags & zf::FLAG_ENCRYPTED) != 0) throw ZipMemberError("No password provided");
  if (!is_supported_method(record.method)) throw ZipMemberError("Compression method not supported");
  ZipMemberInput input(archive, zip_member_data(archive, record));
  ZipMemberOutput output(record.uncompressed_size, record.crc, sink);
  switch (record.method) {
    case zf::METHOD_DEFLATE: decode_zip_deflate(input, output); break;
    case zf::METHOD_BZIP2: decode_zip_bzip2(input, output); break;
    case zf::METHOD_LZMA: decode_zip_lzma(input, output); break;
    default: copy_stored(input, output); break;
  }
  output.finish();
}
