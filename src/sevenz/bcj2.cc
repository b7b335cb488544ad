#include "sevenz/bcj2.h"

#include <algorithm>
#include <array>
#include <memory>

#include "sevenz/failure.h"

namespace {

constexpr unsigned PROBABILITY_BITS = 11;
constexpr std::uint32_t PROBABILITY_ONE = 1u << PROBABILITY_BITS;
constexpr unsigned MOVE_BITS = 5;
constexpr std::uint32_t TOP = 1u << 24;

[[noreturn]] void fail_damaged() { throw SevenZipError(seven_zip_cause::DAMAGED); }

struct Bcj2Stage {
  Bcj2Stage(ByteStream main, ByteStream call, ByteStream jump, ByteStream range_coded, std::uint64_t out_size)
      : main(std::move(main)),
        call(std::move(call)),
        jump(std::move(jump)),
        bits(std::move(range_coded)),
        remaining(out_size) {
    probabilities.fill(PROBABILITY_ONE / 2);
  }

  PulledBytes main, call, jump, bits;
  // One probability for a conditional jump (0F 8x), one for a JMP (E9),
  // one for a CALL (E8) after each value of the byte before it.
  std::array<std::uint16_t, 2 + 256> probabilities{};
  std::uint32_t range = 0;  // 0 until the range coder has read its first bytes
  std::uint32_t code = 0;
  std::uint32_t written = 0;  // bytes delivered so far, as x86 addresses count
  unsigned previous = 0;      // the byte before the next one
  std::uint32_t target = 0;   // bytes of a restored address still to deliver, lowest first
  unsigned target_left = 0;
  std::uint64_t remaining;
  std::uint64_t position = 0;  // in the folder's stream, of the next byte it delivers
};

unsigned next_or_fail(PulledBytes& stream) {
  const int byte = stream.next();
  if (byte < 0) fail_damaged();
  return static_cast<unsigned>(byte);
}

// The range coder's five first bytes: a zero, then its code.
void start_range_coder(Bcj2Stage& stage) {
  if (next_or_fail(stage.bits) != 0) throw SevenZipError(seven_zip_cause::DAMAGED, SevenZipError::Kind::damaged_data);
  for (int i = 0; i < 4; ++i) stage.code = (stage.code << 8) | next_or_fail(stage.bits);
  if (stage.code == 0xFFFFFFFF) throw SevenZipError(seven_zip_cause::DAMAGED, SevenZipError::Kind::damaged_data);
  stage.range = 0xFFFFFFFF;
}

bool decode_bit(Bcj2Stage& stage, std::uint16_t& probability) {
  if (stage.range < TOP) {
    stage.range <<= 8;
    stage.code = (stage.code << 8) | next_or_fail(stage.bits);
  }
  const std::uint32_t bound = (stage.range >> PROBABILITY_BITS) * probability;
  if (stage.code < bound) {
    stage.range = bound;
    probability = static_cast<std::uint16_t>(probability + ((PROBABILITY_ONE - probability) >> MOVE_BITS));
    return false;
  }
  stage.range -= bound;
  stage.code -= bound;
  probability = static_cast<std::uint16_t>(probability - (probability >> MOVE_BITS));
  return true;
}

bool is_branch(unsigned previous, unsigned byte) {
  return (byte & 0xFE) == 0xE8 || (previous == 0x0F && (byte & 0xF0) == 0x80);
}

std::uint16_t& probability_for(Bcj2Stage& stage, unsigned byte) {
  if (byte == 0xE8) return stage.probabilities[2 + stage.previous];
  return stage.probabilities[byte == 0xE9 ? 1 : 0];
}

// After a branch opcode whose coded bit says its address was converted:
// the address read back as the instruction's own relative one, which
// counts from the instruction's end (the opcode, not counted as written
// yet, and the four address bytes).
void restore_target(Bcj2Stage& stage, unsigned opcode) {
  PulledBytes& addresses = opcode == 0xE8 ? stage.call : stage.jump;
  std::uint32_t absolute = 0;
  for (int i = 0; i < 4; ++i) absolute = (absolute << 8) | next_or_fail(addresses);
  stage.target = absolute - (stage.written + 1 + 4);
  stage.target_left = 4;
  stage.previous = stage.target >> 24;
}

// One byte of the output: a restored address's, or the main stream's next.
unsigned next_byte(Bcj2Stage& stage, bool last) {
  if (stage.target_left > 0) {
    const unsigned byte = stage.target & 0xFF;
    stage.target >>= 8;
    --stage.target_left;
    return byte;
  }
  const unsigned byte = next_or_fail(stage.main);
  // The output may end on a branch opcode; no bit is coded that it would need.
  if (is_branch(stage.previous, byte) && !last && decode_bit(stage, probability_for(stage, byte))) {
    restore_target(stage, byte);
  } else {
    stage.previous = byte;
  }
  return byte;
}

std::size_t decode_into(Bcj2Stage& stage, char* buffer, std::size_t room) {
  room = static_cast<std::size_t>(std::min<std::uint64_t>(room, stage.remaining));
  if (room > 0 && stage.range == 0) start_range_coder(stage);
  for (std::size_t i = 0; i < room; ++i) {
    buffer[i] = static_cast<char>(next_byte(stage, stage.remaining - i == 1));
    ++stage.written;
  }
  stage.remaining -= room;
  stage.position += room;
  return room;
}

std::size_t read_decoded(Bcj2Stage& stage, char* buffer, std::size_t room) {
  return decoding_at(stage.position, [&] { return decode_into(stage, buffer, room); });
}

}  // namespace

ByteStream bcj2_stream(ByteStream main, ByteStream call, ByteStream jump, ByteStream range_coded,
                       std::uint64_t out_size) {
  auto stage =
      std::make_shared<Bcj2Stage>(std::move(main), std::move(call), std::move(jump), std::move(range_coded), out_size);
  return [stage](char* buffer, std::size_t room) { return read_decoded(*stage, buffer, room); };
}
