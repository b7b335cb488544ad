// 7-Zip's RISC-V branch filter, which liblzma 5.4 lacks: the encoder turns
// the targets of JAL instructions and of AUIPC pairs into absolute
// addresses (stored so that they compress well); decoding turns them back
// into the addresses relative to each instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sevenz/byte_stream.h"

// Decodes the instructions that start in `data[0, size)` in place, `pc`
// being the stream position of data[0] (plus the filter's start offset),
// and returns how many bytes are done: the rest (at most 8 bytes, where an
// instruction pair may start) waits for the bytes after it, or stays as it
// is at the end of the stream.
std::size_t riscv_decode(std::uint8_t* data, std::size_t size, std::uint32_t pc);

// The `out_size` bytes that the filter makes of `input`; `properties` is
// empty or a four-byte start offset.
ByteStream riscv_stream(ByteStream input, std::string_view properties, std::uint64_t out_size);
