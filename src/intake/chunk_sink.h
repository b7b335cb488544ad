// Receiver of a member's bytes, piece by piece, as a reader decompresses them.
#pragma once

#include <functional>
#include <string_view>

using ChunkSink = std::function<void(std::string_view chunk)>;
