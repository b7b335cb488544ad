// Decompression of ZIP members stored with method 14 (LZMA), which libzip
// cannot decompress in every build. Such a member's data is a 2-byte version,
// a 2-byte properties length, the properties and then the raw LZMA stream,
// which may or may not end with an end marker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "intake/chunk_sink.h"

class ZipLzmaDecoder {
 public:
  // `size` is the member's uncompressed size from the directory.
  explicit ZipLzmaDecoder(std::uint64_t size);
  ZipLzmaDecoder(const ZipLzmaDecoder&) = delete;
  ZipLzmaDecoder& operator=(const ZipLzmaDecoder&) = delete;
  ~ZipLzmaDecoder();

  // Hands over the next piece of the member's stored data, which must stay
  // alive until take() has returned an empty piece for it.
  void give(std::string_view stored);
  // The next piece of decoded bytes, valid until the next call. Empty when
  // the given data is used up, or the member is complete. With `last` (no
  // more data will come) it throws rather than returning empty before the
  // member is complete. Throws std::runtime_error describing damaged data.
  std::string_view take(bool last);

  struct Stream;

 private:
  void start_stream(std::string_view header);

  std::uint64_t size_;
  std::string header_;              // the leading fields, until complete
  std::unique_ptr<Stream> stream_;  // set once the header is complete
  bool ended_ = false;
};
