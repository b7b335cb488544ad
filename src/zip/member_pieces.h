// How the writer turns one member's bytes into the pieces of its Deflate
// stream: how many pieces a member of a given size has, and piece N
// compressed from the member's bytes. The writer compresses members this
// way in step 4, and so does the compression made ahead while the mods are
// collected, so that a member compressed ahead is byte for byte what step 4
// would write (the same pieces, CRC-32 and sizes) whatever the encoder.
#pragma once

#include <cstdint>

#include "zip/deflate_blocks.h"
#include "zip/member_source.h"

// How many pieces a member of `size` bytes is compressed into.
std::uint64_t member_piece_count(std::uint64_t size);

// Reads piece `index` of `source` (with the window before it) and
// compresses it. Safe to call from many threads at once.
DeflatedBlock deflate_member_piece(const MemberSource& source, std::uint64_t index);
