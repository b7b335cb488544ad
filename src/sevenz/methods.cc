/*
 * Looks up a coder by its 7-Zip method id in a constant table and gives back the row that builds
 * its decoding stream and tells its memory. The functions in the rows share one signature, so a
 * caller can chain coders without knowing which is which. It passes the row itself as `method` and
 * at least `in_streams` inputs, which are indexed unchecked and moved from, so one set of inputs
 * serves one call.
 */
#include "sevenz/methods.h"

#include <lzma.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "sevenz/bcj2.h"
#include "sevenz/bzip2_coder.h"
#include "sevenz/deflate_coder.h"
#include "sevenz/failure.h"
#include "sevenz/lzma_coder.h"
#include "sevenz/riscv_filter.h"
#include "zip/bzip2_decoder.h"

namespace {

// Stored bytes: the input as it is, which must hold the declared size.
ByteStream copy_stream(ByteStream input, std::uint64_t out_size) {
  // The lambda is not mutable, so the count it lowers lives behind a pointer; copies of the stream
  // then share one count.
  auto remaining = std::make_shared<std::uint64_t>(out_size);
  return [input = std::move(input), remaining](char* buffer, std::size_t room) {
    // Input past the declared size is never asked for: with 10 bytes declared and a room of 8, the
    // reads ask for 8, then 2, and then return 0 as the end.
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, *remaining));
    if (room == 0) return std::size_t{0};
    const std::size_t got = input(buffer, room);
    // Bytes are still owed here, so an input that ends now is an error and not the normal end.
    if (got == 0) throw SevenZipError(seven_zip_cause::TRUNCATED_BODY);
    *remaining -= got;
    return got;
  };
}

ByteStream decode_copy(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view,
                       std::uint64_t out_size) {
  return copy_stream(std::move(inputs[0]), out_size);
}

ByteStream decode_lzma(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view properties,
                       std::uint64_t out_size) {
  return lzma1_stream(std::move(inputs[0]), properties, out_size);
}

ByteStream decode_lzma2(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view properties,
                        std::uint64_t out_size) {
  // The stream is decoded whole, not from one of its blocks, so its first byte has place 0.
  return lzma2_stream(std::move(inputs[0]), properties, out_size, 0);
}

ByteStream decode_filter(const SevenZipMethod& method, std::vector<ByteStream>& inputs, std::string_view properties,
                         std::uint64_t out_size) {
  // The row's own `lzma_filter` picks the filter, which lets one function serve Delta and the
  // branch filters of liblzma.
  return lzma_filter_stream(std::move(inputs[0]), method.lzma_filter, properties, out_size);
}

ByteStream decode_riscv(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view properties,
                        std::uint64_t out_size) {
  return riscv_stream(std::move(inputs[0]), properties, out_size);
}

ByteStream decode_bcj2(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view,
                       std::uint64_t out_size) {
  return bcj2_stream(std::move(inputs[0]), std::move(inputs[1]), std::move(inputs[2]), std::move(inputs[3]), out_size);
}

ByteStream decode_bzip2(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view,
                        std::uint64_t out_size) {
  return bzip2_stream(std::move(inputs[0]), out_size);
}

ByteStream decode_deflate(const SevenZipMethod&, std::vector<ByteStream>& inputs, std::string_view,
                          std::uint64_t out_size) {
  return deflate_stream(std::move(inputs[0]), out_size);
}

// Without a password nothing of it can be read.
ByteStream decode_aes(const SevenZipMethod&, std::vector<ByteStream>&, std::string_view, std::uint64_t) {
  // Building the stream succeeds; the failure comes with the first read.
  return [](char*, std::size_t) -> std::size_t { throw SevenZipError(seven_zip_cause::ENCRYPTED_CONTENT); };
}

std::uint64_t no_memory(std::string_view, std::uint64_t) { return 0; }
std::uint64_t bzip2_memory(std::string_view, std::uint64_t) { return zip::BZIP2_DECODING_MEMORY; }

std::uint64_t lzma_memory(std::string_view properties, std::uint64_t out_size) {
  // Properties of a wrong length count as 0, which becomes the 4096-byte minimum; `lzma1_stream`
  // is what refuses them.
  return needed_dictionary(lzma_dictionary_size(properties).value_or(0), out_size);
}

std::uint64_t lzma2_memory(std::string_view properties, std::uint64_t out_size) {
  // Property byte 24 declares 2 << 23 bytes, 16 MiB, but for an output of 1 MiB this gives 1 MiB.
  return needed_dictionary(lzma2_dictionary_size(properties).value_or(0), out_size);
}

// Ids must stay unique, since the search stops at the first match. Rows without a fifth value get
// 0 as `lzma_filter`.
constexpr SevenZipMethod METHODS[] = {
    {METHOD_COPY, 1, decode_copy, no_memory},
    {METHOD_LZMA2, 1, decode_lzma2, lzma2_memory},
    {0x030101, 1, decode_lzma, lzma_memory},
    {0x03, 1, decode_filter, no_memory, LZMA_FILTER_DELTA},
    {0x03030103, 1, decode_filter, no_memory, LZMA_FILTER_X86},
    {0x03030205, 1, decode_filter, no_memory, LZMA_FILTER_POWERPC},
    {0x03030401, 1, decode_filter, no_memory, LZMA_FILTER_IA64},
    {0x03030501, 1, decode_filter, no_memory, LZMA_FILTER_ARM},
    {0x03030701, 1, decode_filter, no_memory, LZMA_FILTER_ARMTHUMB},
    {0x03030805, 1, decode_filter, no_memory, LZMA_FILTER_SPARC},
    {0x0A, 1, decode_filter, no_memory, LZMA_FILTER_ARM64},
    {0x0B, 1, decode_riscv, no_memory},
    {0x0303011B, 4, decode_bcj2, no_memory},
    {0x040202, 1, decode_bzip2, bzip2_memory},
    {0x040108, 1, decode_deflate, no_memory},
    {METHOD_AES, 1, decode_aes, no_memory},
};

}  // namespace

const SevenZipMethod* find_method(std::uint64_t id) {
  const auto found = std::find_if(std::begin(METHODS), std::end(METHODS),
                                  [id](const SevenZipMethod& method) { return method.id == id; });
  // The pointer is into the static table: it stays valid and is not the caller's to free.
  return found == std::end(METHODS) ? nullptr : found;
}
