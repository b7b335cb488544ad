// ZIP records read and written front to back, field after field, so that
// the code that reads or writes a record spells its layout in order. Every
// number is little-endian, whatever the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zip {

// Takes the fields of a record out of `bytes` one after another. The callers
// first make sure the bytes hold what they read (the fixed part of a record,
// or the lengths it gives), so a read beyond the end is a fault of the
// program: it throws std::out_of_range rather than read what lies beyond.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : rest_(bytes) {}

  std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::uint64_t u64() { return number(8); }
  // The next `length` bytes as they are, pointing into the record.
  std::string_view bytes(std::size_t length) {
    const std::string_view taken = rest_.substr(0, length);
    rest_.remove_prefix(checked(length));
    return taken;
  }
  // Steps over `length` bytes of fields the program has no use for.
  void skip(std::size_t length) { rest_.remove_prefix(checked(length)); }
  // The bytes not read yet.
  std::size_t remaining() const { return rest_.size(); }

 private:
  std::size_t checked(std::size_t length) const {
    if (length > rest_.size()) throw std::out_of_range("a ZIP record read beyond its end");
    return length;
  }
  std::uint64_t number(std::size_t width) {
    checked(width);
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(width);
    return value;
  }

  std::string_view rest_;
};

// Appends the fields of a record one after another; a value is cut to the
// width of its field, which the callers choose to hold it (or its ZIP64
// mark).
class RecordWriter {
 public:
  RecordWriter& u16(std::uint64_t value) { return number(value, 2); }
  RecordWriter& u32(std::uint64_t value) { return number(value, 4); }
  RecordWriter& u64(std::uint64_t value) { return number(value, 8); }
  RecordWriter& bytes(std::string_view field) {
    out_ += field;
    return *this;
  }

  // The record as written; the writer is left empty.
  std::string take() { return std::move(out_); }

 private:
  RecordWriter& number(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out_ += static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }

  std::string out_;
};

}  // namespace zip
