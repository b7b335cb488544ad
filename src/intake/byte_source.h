// Random access to the bytes of a container, whether it lies in a file or in
// memory, so that one parser serves both and reads only what it asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

struct ByteSource {
  std::uint64_t size = 0;
  // Exactly `length` bytes from `offset`, which callers keep within `size`.
  // Throws std::runtime_error when they cannot be read; the message leaves
  // naming the container to the caller.
  std::function<std::string(std::uint64_t offset, std::size_t length)> read_at;
};

// Reads the file at `path` piece by piece; the file stays open as long as the
// source (or a copy of it) lives.
ByteSource file_byte_source(const std::filesystem::path& path);

// Reads `bytes`, which must outlive the source.
ByteSource memory_byte_source(std::string_view bytes);
