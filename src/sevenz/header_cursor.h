// The 7z header read front to back, field after field: bytes, fixed-width
// little-endian numbers, 7z's numbers of one to nine bytes, and bit
// vectors. Every read checks that its bytes are there: a header that ends
// inside a field is damaged, and the cursor throws SevenZipError saying so
// rather than read what lies beyond.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class HeaderCursor {
 public:
  explicit HeaderCursor(std::string_view bytes) : rest_(bytes) {}

  std::uint8_t byte();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  // A number in 7z's form: a first byte whose leading one bits count the
  // little-endian bytes after it, and whose other bits hold its top.
  std::uint64_t number();
  // A number that is a size of data: below 2^63, as any the file can hold.
  std::uint64_t size();
  // A number of items that is at most `most`: the items a caller reads
  // next, bounded by the bytes they need, so that no count allocates more
  // than what the header could describe.
  std::size_t count(std::uint64_t most);
  // The next `length` bytes, pointing into the header.
  std::string_view bytes(std::uint64_t length);
  // `count` bits, the first in the top bit of the first byte.
  std::vector<bool> bits(std::size_t count);
  // A byte that says all `count` items are there, or else their bits.
  std::vector<bool> defined_bits(std::size_t count);

  std::size_t remaining() const { return rest_.size(); }

 private:
  std::string_view rest_;
};
