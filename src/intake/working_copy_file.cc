#include "intake/working_copy_file.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "common/interrupt.h"

namespace {

constexpr std::size_t CHUNK_SIZE = 64 * 1024;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  const int cause = errno != 0 ? errno : EIO;
  throw std::filesystem::filesystem_error(what, path, std::error_code(cause, std::generic_category()));
}

void write_all(std::ofstream& out, const std::filesystem::path& path, const std::function<void(const ChunkSink&)>& fill) {
  fill([&](std::string_view chunk) {
    throw_if_interrupted();
    errno = 0;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) fail("cannot write the working copy", path);
  });
  errno = 0;
  out.close();
  if (!out) fail("cannot write the working copy", path);
}

}  // namespace

void write_working_copy(const std::filesystem::path& path, const std::function<void(const ChunkSink&)>& fill) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) fail("cannot create the working copy", path);
  try {
    write_all(out, path, fill);
  } catch (...) {
    out.close();
    std::error_code ignored;  // the first failure is the one worth reporting
    std::filesystem::resize_file(path, 0, ignored);
    throw;
  }
}

void copy_file_to_working_copy(const std::filesystem::path& source, const std::filesystem::path& path) {
  errno = 0;
  std::ifstream in(source, std::ios::binary);
  if (!in) fail("cannot open the file", source);
  write_working_copy(path, [&](const ChunkSink& sink) {
    std::string buffer(CHUNK_SIZE, '\0');
    for (;;) {
      errno = 0;
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0) sink(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
      if (in.eof()) return;
      if (!in) fail("cannot read the file", source);
    }
  });
}
