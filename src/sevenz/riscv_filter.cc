#include "sevenz/riscv_filter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "sevenz/failure.h"

namespace {

std::uint32_t load32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

void store32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t load32_big_endian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A JAL (opcode 0x6F) linking through x1 or x5, the calls the encoder
// converts: its 20-bit target, stored as an absolute address with its bits
// in order, back into the instruction's scattered relative form.
bool decode_jal(std::uint8_t* p, std::uint32_t pc) {
  if (p[0] != 0xEF || (p[1] & 0x0D) != 0) return false;
  const std::uint32_t absolute = (static_cast<std::uint32_t>(p[1] & 0xF0) << 13) |
                                 (static_cast<std::uint32_t>(p[2]) << 9) | (static_cast<std::uint32_t>(p[3]) << 1);
  const std::uint32_t relative = absolute - pc;
  const std::uint32_t low = 0xEF | static_cast<std::uint32_t>(p[1] & 0x0F) << 8;
  store32(p, low | (relative << 11 & 1u << 31) | (relative << 20 & 0x3FFu << 21) | (relative << 9 & 1u << 20) |
                 (relative & 0xFFu << 12));
  return true;
}

// An AUIPC whose destination register is neither x0 nor x2, followed by an
// instruction that uses it: an ordinary pair the encoder left alone but
// stored swapped, so that decoding it again gives the pair back.
bool decode_plain_auipc(std::uint8_t* p) {
  const std::uint32_t auipc = load32(p);
  const std::uint32_t next = load32(p + 4);
  if ((next & 3) != 3 || ((next >> 15 ^ auipc >> 7) & 0x1F) != 0) return false;
  store32(p, (next << 12) | 0x117);
  store32(p + 4, (auipc & 0xFFFFF000) | (next >> 20));
  return true;
}

// An AUIPC with x2 as destination and the encoder's mark in its spare
// bits: a converted pair, whose second word holds the absolute target in
// big-endian order, turned back into AUIPC and its partner with the
// relative target split between them.
bool decode_converted_auipc(std::uint8_t* p, std::uint32_t pc) {
  const std::uint32_t auipc = load32(p);
  const std::uint32_t partner_register = auipc >> 27;
  if ((auipc & 0x3FFF) != 0x3117 || (partner_register & 0x1D) == 0) return false;
  const std::uint32_t relative = load32_big_endian(p + 4) - pc;
  store32(p, (partner_register << 7) + 0x17 + ((relative + 0x800) & 0xFFFFF000));
  store32(p + 4, (auipc >> 12) | (relative << 20));
  return true;
}

// How far decoding moves on from an instruction at `p`: past a converted
// one, or to where the next candidate may start.
std::size_t decode_at(std::uint8_t* p, std::uint32_t pc) {
  if ((p[0] & 0x7F) == 0x6F) return decode_jal(p, pc) ? 4 : 2;
  if ((p[0] & 0x7F) != 0x17) return 2;
  if ((p[0] & 0x80) != 0 || (p[1] & 0x0E) != 0) return decode_plain_auipc(p) ? 8 : 6;
  return decode_converted_auipc(p, pc) ? 8 : 4;
}

struct RiscvStage {
  RiscvStage(ByteStream input, std::uint32_t pc, std::uint64_t out_size)
      : input(std::move(input)), buffer(READ_CHUNK_SIZE, '\0'), pc(pc), remaining(out_size) {}

  ByteStream input;
  std::string buffer;
  std::size_t ready_begin = 0, ready_end = 0;  // decoded bytes not yet delivered
  std::size_t filled = 0;                      // bytes in the buffer, decoded or waiting
  std::uint32_t pc;
  bool input_ended = false;
  std::uint64_t remaining;
};

// Moves the bytes that wait to the front, reads more after them and
// decodes what can be decoded; at the end of the input everything left is
// ready as it is.
void refill(RiscvStage& stage) {
  std::memmove(stage.buffer.data(), stage.buffer.data() + stage.ready_end, stage.filled - stage.ready_end);
  stage.filled -= stage.ready_end;
  while (!stage.input_ended && stage.filled < stage.buffer.size()) {
    const std::size_t got = stage.input(stage.buffer.data() + stage.filled, stage.buffer.size() - stage.filled);
    stage.input_ended = got == 0;
    stage.filled += got;
  }
  auto* data = reinterpret_cast<std::uint8_t*>(stage.buffer.data());
  const std::size_t decoded = riscv_decode(data, stage.filled, stage.pc);
  stage.pc += static_cast<std::uint32_t>(decoded);
  stage.ready_begin = 0;
  stage.ready_end = stage.input_ended ? stage.filled : decoded;
}

std::size_t read_decoded(RiscvStage& stage, char* buffer, std::size_t room) {
  room = static_cast<std::size_t>(std::min<std::uint64_t>(room, stage.remaining));
  if (room == 0) return 0;
  if (stage.ready_begin == stage.ready_end) refill(stage);
  const std::size_t length = std::min(room, stage.ready_end - stage.ready_begin);
  if (length == 0) throw SevenZipError(seven_zip_cause::DAMAGED);
  std::memcpy(buffer, stage.buffer.data() + stage.ready_begin, length);
  stage.ready_begin += length;
  stage.remaining -= length;
  return length;
}

}  // namespace

std::size_t riscv_decode(std::uint8_t* data, std::size_t size, std::uint32_t pc) {
  size &= ~std::size_t{1};
  if (size <= 6) return 0;
  // The last instruction looked at may be the first of a pair of eight bytes.
  const std::size_t limit = size - 6;
  std::size_t pos = 0;
  while (pos < limit) pos += decode_at(data + pos, pc + static_cast<std::uint32_t>(pos));
  return pos;
}

ByteStream riscv_stream(ByteStream input, std::string_view properties, std::uint64_t out_size) {
  const std::uint32_t pc =
      properties.size() == 4 ? load32(reinterpret_cast<const std::uint8_t*>(properties.data())) : 0;
  // An odd start, or properties of another length, 7-Zip does not decode either.
  if ((!properties.empty() && properties.size() != 4) || (pc & 1) != 0) {
    throw SevenZipError(seven_zip_cause::DAMAGED, SevenZipError::Kind::damaged_data);
  }
  auto stage = std::make_shared<RiscvStage>(std::move(input), pc, out_size);
  return [stage](char* buffer, std::size_t room) { return read_decoded(*stage, buffer, room); };
}
