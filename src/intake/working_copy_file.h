// Writing one working copy piece by piece, so a member of any size needs
// little memory.
//
// Who is to blame decides where a failure ends. A mod that cannot be read,
// or whose copy the system refuses to create under its name (too long, a
// forbidden character), fails its own item. A disk that fails the working
// folder (full, over quota, a file-size limit, an I/O error) is no fault of
// the mod and would fail every later item too, leaving a data3.pak without
// the files that did not fit: it throws StorageFailure, which ends the run.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common/chunks.h"
#include "common/platform.h"

// The working folder's disk failed a working copy: the data of a created
// copy could not be written, or the copy could not be created for lack of
// space or a broken disk. what() names the copy and the system's cause.
class StorageFailure : public std::runtime_error {
 public:
  explicit StorageFailure(const std::system_error& cause) : std::runtime_error(cause.what()), cause_(cause.code()) {}
  explicit StorageFailure(const platform::FileError& cause)
      : std::runtime_error(cause.what()), cause_(cause.code()), file_error_(cause) {}
  StorageFailure(const std::string& description, std::error_code cause)
      : std::runtime_error(description), cause_(cause) {}

  // The system's cause, for a description that names the copy otherwise.
  std::error_code cause() const { return cause_; }
  // The file operation that failed, when that is what this tells.
  const std::optional<platform::FileError>& file_error() const { return file_error_; }

 private:
  std::error_code cause_;
  std::optional<platform::FileError> file_error_;
};

// Creates or empties the file at `path`, then lets `fill` deliver its bytes to
// the sink it is given. When anything fails on the way (the source's data
// turns out damaged only at its end, the disk fills up, Ctrl+C), the file is
// left empty rather than partly written, and the failure goes on. Throws
// StorageFailure as told above, std::system_error when the copy cannot be
// created for any other reason, and whatever `fill` throws.
void write_working_copy(const std::filesystem::path& path, const std::function<void(const ChunkSink&)>& fill);

// The two halves of write_working_copy(), for a copy whose name is given on
// one thread and whose bytes are written on another: the creation, which
// fails as told above, and the filling and closing of the file it gives,
// which leaves that copy empty after a failure.
platform::OutputFile create_working_copy(const std::filesystem::path& path);
void fill_working_copy(platform::OutputFile& out, const std::function<void(const ChunkSink&)>& fill);

// For a copy whose bytes come in any order, from several threads: writes
// `bytes` at `offset` of `out`, a copy create_working_copy() made, beside
// writes of other ranges at once; and closes it once all are written. A
// failure of either is the disk's (StorageFailure).
void write_working_copy_at(platform::OutputFile& out, std::uint64_t offset, std::string_view bytes);
void finish_working_copy(platform::OutputFile& out);

// Copies the regular file at `source` into the working copy at `path`, the
// same way; a failure to read `source` throws std::system_error naming it.
void copy_file_to_working_copy(const std::filesystem::path& source, const std::filesystem::path& path);

// Copies may be made ahead, at a place of their own (`staged`), and given
// their name in the working folder only later. These two finish such a copy
// as if it had been made under its name `path` from the start.

// Moves the copy at `staged` to `path`, replacing a copy there. When the
// system refuses `path`, this fails just as creating the copy there fails
// (write_working_copy), the copy's item or the run.
void place_working_copy(const std::filesystem::path& staged, const std::filesystem::path& path);

// Throws `failure`, which came from making a copy at `staged`, as it would
// have come for a copy made at `path`: the same kind of failure, a failed
// file operation on `staged` told anew for `path`; any other failure as it
// is, since it does not name the copy.
[[noreturn]] void rethrow_as_made_at(std::exception_ptr failure, const std::filesystem::path& staged,
                                     const std::filesystem::path& path);
