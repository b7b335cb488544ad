#include "intake/working_copy_file.h"

#include <string>
#include <string_view>

#include "common/byte_source.h"
#include "common/chunks.h"
#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"

namespace {

// Once the copy exists, every failure to write it is the disk's.
template <typename Write>
void as_the_disks(Write write) {
  try {
    write();
  } catch (const platform::FileError& e) {
    throw StorageFailure(e);
  }
}

// After a failure the copy is closed and emptied; the first failure is the
// one worth reporting, so later ones go unsaid.
void empty_after_failure(platform::OutputFile& out) {
  try {
    out.close();
  } catch (const std::system_error&) {
  }
  std::error_code ignored;
  platform::resize_file(out.path(), 0, ignored);
}

}  // namespace

// Creation fails the item when the system refuses the name, and the run
// when the disk itself gives out.
platform::OutputFile create_working_copy(const std::filesystem::path& path) {
  try {
    return platform::OutputFile(path);
  } catch (const platform::FileError& e) {
    if (platform::is_storage_failure(e.code())) throw StorageFailure(e);
    throw;
  }
}

void fill_working_copy(platform::OutputFile& out, const std::function<void(const ChunkSink&)>& fill) {
  try {
    fill([&](std::string_view chunk) {
      throw_if_interrupted();
      as_the_disks([&] { out.write(chunk); });
    });
    finish_working_copy(out);
  } catch (...) {
    empty_after_failure(out);
    throw;
  }
}

void write_working_copy_at(platform::OutputFile& out, std::uint64_t offset, std::string_view bytes) {
  as_the_disks([&] { out.write_at(offset, bytes); });
}

void finish_working_copy(platform::OutputFile& out) {
  as_the_disks([&] { out.close(); });
}

void write_working_copy(const std::filesystem::path& path, const std::function<void(const ChunkSink&)>& fill) {
  platform::OutputFile out = create_working_copy(path);
  fill_working_copy(out, fill);
}

void copy_file_to_working_copy(const std::filesystem::path& source, const std::filesystem::path& path) {
  const platform::InputFile in(source);
  write_working_copy(path, [&in](const ChunkSink& sink) { read_in_chunks(in, sink); });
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
    const std::optional<platform::FileError>& file_error = e.file_error();
    if (!file_error || file_error->path() != staged) throw;
    throw StorageFailure(file_error->at(path));
  } catch (const platform::FileError& e) {
    if (e.path() != staged) throw;
    throw e.at(path);
  }
}
