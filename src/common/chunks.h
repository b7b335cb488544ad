// Bytes handled a piece at a time: what is read, decoded or copied without
// being held whole goes in pieces of READ_CHUNK_SIZE to a ChunkSink, so the
// memory a file or an archive member needs does not grow with its size.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// How much is read or handed on at a time: large enough that the cost of
// each call vanishes, small enough to stay in the processor's caches.
inline constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;

// Receiver of bytes piece by piece, as a reader decompresses or copies them.
using ChunkSink = std::function<void(std::string_view chunk)>;
