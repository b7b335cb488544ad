// Random access to bytes that lie in a file, in memory, or in a stretch of
// another source: the containers the readers parse and the members the
// writer compresses. Every read names its offset and nothing in a source
// changes after it is made, so any number of threads read one at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/chunks.h"
#include "common/platform.h"

// A stretch of bytes: `size` bytes from `offset`.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// A read from a file that has become shorter since its source measured it;
// what() names the file.
struct FileShrank : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ByteSource {
  std::shared_ptr<const platform::InputFile> file;  // the bytes lie in this file...
  std::shared_ptr<const std::string> memory;        // ...or in memory
  std::uint64_t base = 0;  // where this source's first byte lies in the file or memory
  std::uint64_t size = 0;

  // Exactly `length` bytes from `offset`, which callers keep within `size`,
  // into `buffer`. Throws std::runtime_error when they cannot be read: a
  // std::system_error naming the file when the system's read fails,
  // FileShrank when the file ends before them.
  void read_exactly(std::uint64_t offset, char* buffer, std::size_t length) const;
  // The same bytes as a string.
  std::string read_exactly(std::uint64_t offset, std::size_t length) const;
  // The bytes of `range` (within `size`) as a source of their own, sharing
  // this one's file or memory. Throws std::out_of_range for a range beyond
  // the end.
  ByteSource window(ByteRange range) const;
};

// Reads the file at `path`, which stays open as long as the source (or a copy
// of it) lives. Throws std::system_error naming the file when it cannot be
// opened.
ByteSource file_byte_source(const std::filesystem::path& path);

// Reads `bytes`, which the source keeps.
ByteSource memory_byte_source(std::string bytes);

// Hands the whole of `in`, from its start to its end, to `sink` a piece of
// at most READ_CHUNK_SIZE at a time.
void read_in_chunks(const platform::InputFile& in, const ChunkSink& sink);
