#include "intake/working_copy_file.h"

#include <string>
#include <string_view>

#include "common/chunks.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"

namespace {

// Creation fails the item when the system refuses the name, and the run
// when the disk itself gives out.
platform::OutputFile create_copy(const std::filesystem::path& path) {
  try {
    return platform::OutputFile(path);
  } catch (const std::system_error& e) {
    if (platform::is_storage_failure(e.code())) throw StorageFailure(e);
    throw;
  }
}

// Once the copy exists, every failure to write it is the disk's.
void write_chunk(platform::OutputFile& out, std::string_view chunk) {
  try {
    out.write(chunk);
  } catch (const std::system_error& e) {
    throw StorageFailure(e);
  }
}

void finish_copy(platform::OutputFile& out) {
  try {
    out.close();
  } catch (const std::system_error& e) {
    throw StorageFailure(e);
  }
}

// After a failure the copy is closed and emptied; the first failure is the
// one worth reporting, so later ones go unsaid.
void empty_after_failure(platform::OutputFile& out, const std::filesystem::path& path) {
  try {
    out.close();
  } catch (const std::system_error&) {
  }
  std::error_code ignored;
  platform::resize_file(path, 0, ignored);
}

// `text` with every mention of `from` (quoted, as messages name files) made
// one of `to`.
std::string renamed_in(std::string text, const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string old_name = "'" + path_text(from) + "'";
  const std::string new_name = "'" + path_text(to) + "'";
  for (std::size_t at = text.find(old_name); at != std::string::npos; at = text.find(old_name, at + new_name.size())) {
    text.replace(at, old_name.size(), new_name);
  }
  return text;
}

}  // namespace

void write_working_copy(const std::filesystem::path& path, const std::function<void(const ChunkSink&)>& fill) {
  platform::OutputFile out = create_copy(path);
  try {
    fill([&](std::string_view chunk) {
      throw_if_interrupted();
      write_chunk(out, chunk);
    });
    finish_copy(out);
  } catch (...) {
    empty_after_failure(out, path);
    throw;
  }
}

void copy_file_to_working_copy(const std::filesystem::path& source, const std::filesystem::path& path) {
  const platform::InputFile in(source);
  write_working_copy(path, [&](const ChunkSink& sink) {
    std::string buffer(READ_CHUNK_SIZE, '\0');
    for (std::uint64_t offset = 0;;) {
      const std::size_t got = in.read_up_to(offset, buffer.data(), buffer.size());
      if (got == 0) return;
      sink(std::string_view(buffer.data(), got));
      offset += got;
    }
  });
}

void place_working_copy(const std::filesystem::path& staged, const std::filesystem::path& path) {
  std::error_code moved;
  platform::rename(staged, path, moved);
  if (!moved) return;
  // Creating the copy under its name tells why the system refuses it, in
  // the words it would have used for a copy made there.
  write_working_copy(path, [](const ChunkSink&) {});
  throw StorageFailure(std::filesystem::filesystem_error("cannot move a working copy into place", staged, path, moved));
}

void rethrow_as_made_at(std::exception_ptr failure, const std::filesystem::path& staged,
                        const std::filesystem::path& path) {
  try {
    std::rethrow_exception(failure);
  } catch (const StorageFailure& e) {
    throw StorageFailure(renamed_in(e.what(), staged, path), e.cause());
  } catch (const std::system_error& e) {
    throw std::runtime_error(renamed_in(e.what(), staged, path));
  }
}
