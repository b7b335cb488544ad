/*
 * Takes header fields off the front of a view that shrinks as they are read. Every read comes down
 * to bytes(), which alone checks the length and moves the view on.
 */
#include "sevenz/header_cursor.h"

#include "sevenz/failure.h"

namespace {

[[noreturn]] void fail_damaged() { throw SevenZipError(seven_zip_cause::DAMAGED); }

std::uint64_t little_endian(std::string_view field) {
  std::uint64_t value = 0;
  for (std::size_t i = field.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(field[i]);
  return value;
}

}  // namespace

std::uint8_t HeaderCursor::byte() { return static_cast<std::uint8_t>(bytes(1)[0]); }

std::uint16_t HeaderCursor::u16() { return static_cast<std::uint16_t>(little_endian(bytes(2))); }

std::uint32_t HeaderCursor::u32() { return static_cast<std::uint32_t>(little_endian(bytes(4))); }

std::uint64_t HeaderCursor::u64() { return little_endian(bytes(8)); }

std::uint64_t HeaderCursor::number() {
  const unsigned first = byte();
  int extra = 0;
  while (extra < 8 && (first & (0x80u >> extra)) != 0) ++extra;
  std::uint64_t value = little_endian(bytes(extra));
  // 0x81 0x02 has one extra byte: 0x02 is the low part, the mask 0x3F leaves 1 of the first byte,
  // and the result is 0x102. With eight extra bytes the first has no value bits left, and a shift
  // by 64 would be undefined.
  if (extra < 8) value |= static_cast<std::uint64_t>(first & ((0x80u >> extra) - 1)) << (8 * extra);
  return value;
}

std::uint64_t HeaderCursor::size() {
  const std::uint64_t value = number();
  if (value >= std::uint64_t{1} << 63) throw SevenZipError(seven_zip_cause::TRUNCATED);
  return value;
}

std::size_t HeaderCursor::count(std::uint64_t most) {
  const std::uint64_t value = number();
  if (value > most) fail_damaged();
  return static_cast<std::size_t>(value);
}

std::string_view HeaderCursor::bytes(std::uint64_t length) {
  // Compared at 64 bits, before the cast could cut a huge length short where size_t is narrower.
  if (length > rest_.size()) fail_damaged();
  const std::string_view taken = rest_.substr(0, static_cast<std::size_t>(length));
  rest_.remove_prefix(static_cast<std::size_t>(length));
  return taken;
}

std::vector<bool> HeaderCursor::bits(std::size_t count) {
  // Taken before the flags are allocated, so a count beyond the header's bytes fails first.
  const std::string_view packed = bytes((static_cast<std::uint64_t>(count) + 7) / 8);
  std::vector<bool> flags(count);
  for (std::size_t i = 0; i < count; ++i) {
    flags[i] = (static_cast<unsigned char>(packed[i / 8]) & (0x80u >> (i % 8))) != 0;
  }
  return flags;
}

std::vector<bool> HeaderCursor::defined_bits(std::size_t count) {
  if (byte() != 0) return std::vector<bool>(count, true);
  return bits(count);
}
