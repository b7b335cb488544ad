/*
 * Gives bounds-checked reads over a file or a shared string. Offsets count from a source's own
 * base, so a window is read just like a whole source; the file is used only when memory is null.
 */
#include "common/byte_source.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/path_text.h"

void ByteSource::read_exactly(std::uint64_t offset, char* buffer, std::size_t length) const {
  // Subtracting from size avoids the sum offset + length, which could wrap. With size 10 and
  // offset 8, a length of 3 exceeds the 2 left and throws.
  if (offset > size || length > size - offset) throw std::out_of_range("a read beyond the end of the archive");
  if (memory) {
    std::memcpy(buffer, memory->data() + base + offset, length);
    return;
  }
  // The file may have shrunk since it was measured.
  if (file->read_up_to(base + offset, buffer, length) != length) {
    throw FileShrank("'" + path_text(file->path()) + "' became shorter while it was read");
  }
}

std::string ByteSource::read_exactly(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  read_exactly(offset, bytes.data(), length);
  return bytes;
}

ByteSource ByteSource::window(ByteRange range) const {
  if (range.offset > size || range.size > size - range.offset) {
    throw std::out_of_range("the range lies beyond the end of the archive");
  }
  ByteSource part = *this;
  // Bases add up: a window at 20 within one at 100 starts at byte 120 of the shared bytes.
  part.base = base + range.offset;
  part.size = range.size;
  return part;
}

ByteSource file_byte_source(const std::filesystem::path& path) {
  auto file = std::make_shared<const platform::InputFile>(path);
  // Taken before the move below, which leaves the local pointer null.
  const std::uint64_t size = file->size();
  return ByteSource{std::move(file), nullptr, 0, size};
}

ByteSource memory_byte_source(std::string bytes) {
  auto memory = std::make_shared<const std::string>(std::move(bytes));
  const std::uint64_t size = memory->size();
  return ByteSource{nullptr, std::move(memory), 0, size};
}

void read_in_chunks(const platform::InputFile& in, const ChunkSink& sink) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(READ_CHUNK_SIZE);
  for (std::uint64_t offset = 0;;) {
    const std::size_t got = in.read_up_to(offset, buffer.get(), READ_CHUNK_SIZE);
    // A short read just moves offset by what came; only a read of nothing ends the loop.
    if (got == 0) return;
    sink(std::string_view(buffer.get(), got));
    offset += got;
  }
}
