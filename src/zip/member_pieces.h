// How the writer turns one member's bytes into the pieces of its Deflate
// stream: how many pieces a member of a given size has, and piece N
// compressed from the member's bytes, on its own, by libdeflate at level 6
// (deflate_blocks.h). The writer compresses members this way in step 4, and
// so does the compression made ahead while the mods are collected, so that
// a member compressed ahead is byte for byte what step 4 would write (the
// same pieces, CRC-32 and sizes), whichever encoder of a pool and whichever
// thread makes each piece.
#pragma once

#include <cstdint>

#include "zip/deflate_blocks.h"
#include "zip/member_source.h"

// How many pieces a member of `size` bytes is compressed into.
std::uint64_t member_piece_count(std::uint64_t size);

// Reads piece `index` of `source` and compresses it with an encoder of
// `encoders`. Safe to call from many threads at once.
DeflatedBlock deflate_member_piece(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index);

// Piece `index` of `source`: read from where it was compressed ahead, if it
// was (MemberSource::made_ahead), or compressed now. Safe to call from many
// threads at once.
DeflatedBlock member_piece(BlockEncoders& encoders, const MemberSource& source, std::uint64_t index);
