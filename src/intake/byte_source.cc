/*
 * Wraps a file or a block of memory as a size plus a read function, so callers need not know which
 * they have.
 */
#include "intake/byte_source.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

ByteSource file_byte_source(const std::filesystem::path& path) {
  // Unbuffered, so that each request reads just the bytes it names.
  auto file = std::make_shared<std::ifstream>();
  // Comes before open() because libstdc++ ignores this request once the file is open.
  file->rdbuf()->pubsetbuf(nullptr, 0);
  // Cleared so that a leftover value from an earlier call is not reported as the reason this open
  // failed.
  errno = 0;
  file->open(path, std::ios::binary);
  if (!*file) {
    throw std::runtime_error(errno != 0 ? std::generic_category().message(errno)
                                        : "the file cannot be opened for reading");
  }
  const std::uint64_t size = std::filesystem::file_size(path);
  // Copies of the source share this one stream and its position, so their reads must not overlap
  // in time.
  auto read_at = [file](std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    // Without this, one failed read would leave its error flags set and make every later read fail
    // too.
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset));
    file->read(bytes.data(), static_cast<std::streamsize>(length));
    if (!*file) throw std::runtime_error("reading failed at offset " + std::to_string(offset));
    return bytes;
  };
  return ByteSource{size, read_at};
}

ByteSource memory_byte_source(std::string_view bytes) {
  auto read_at = [bytes](std::uint64_t offset, std::size_t length) {
    return std::string(bytes.substr(static_cast<std::size_t>(offset), length));
  };
  return ByteSource{bytes.size(), read_at};
}
