// Everything that differs between Linux and Windows, in one header that
// platform_linux.cc and platform_windows.cc implement:
// - the executable's own folder, and the hold on it that keeps a second
//   run out;
// - the console: its streams, whether standard output is one, pieces of
//   standard input, and Ctrl+C;
// - files opened through the system's own calls (reads at an offset,
//   writes), and which of their failures mean the disk itself failed;
// - file-name rules: which names one folder tells apart, which it cannot
//   hold exactly;
// - the CPUs the process may run on, and the memory it may use;
// - the UTF-8 text conversion that archive libraries use.
// The file system's own operations (status, folders, removal, moves) have a
// header of their own, platform_files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/path_text.h"

namespace platform {

// The folder that holds the running executable, whatever the current folder.
// `argv0` is main's argv[0] (or null): where the system keeps no record of
// the executable's file that can be read (Linux without /proc), the folder
// is found from the path the program was started by, or from `argv0`.
// Throws when neither names the file.
std::filesystem::path executable_dir(const char* argv0);

// Sets up the console for UTF-8 text and turns Ctrl+C into a request that
// interrupt_requested() reports, instead of ending the process.
void init_console();

// True once the user has pressed Ctrl+C.
bool interrupt_requested();

// Writes UTF-8 text to standard output / standard error, unbuffered. On
// Windows every line end goes out as CR LF.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// The next piece of standard input as UTF-8, as much as has arrived
// (possibly nothing yet); nothing at the end of input, which a read that
// fails counts as too. Throws Interrupted when Ctrl+C arrives while it
// waits. The console makes lines of the pieces.
std::optional<std::string> read_stdin_piece();

// The form of a file name under which the file system tells names apart:
// the name itself on Linux; on Windows, whose folders ignore letter case, its
// upper-case form.
std::string file_name_key(std::string_view utf8_name);

// Why a file created under `utf8_name` would not carry exactly that name on
// this system (a character it forbids or reads otherwise), or nothing.
std::optional<std::string> file_name_problem(std::string_view utf8_name);

// Files are opened through the system's own calls rather than iostreams, so
// that every failure carries the system's own cause: each throws FileError,
// a std::system_error whose code is that of the call that failed (errno on
// Linux, GetLastError() on Windows) and whose text names the file.

// A file operation that failed, kept in its parts: what was done, to which
// file, and the system's cause; what() reads "<operation> '<path>': <cause>".
// The parts let a failure be told for the file it concerns in the end (a
// copy made at a place of its own and named only later), the message built
// anew rather than its text rewritten.
class FileError : public std::system_error {
 public:
  FileError(std::error_code cause, std::string operation, std::filesystem::path path)
      : std::system_error(cause, operation + " '" + path_text(path) + "'"),
        operation_(std::move(operation)),
        path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // The same failure, told for the file at `other`.
  FileError at(std::filesystem::path other) const { return FileError(code(), operation_, std::move(other)); }

 private:
  std::string operation_;
  std::filesystem::path path_;
};

// An open file of the system's, closed when it goes (a descriptor on
// Linux, a HANDLE on Windows). The value -1 stands for no file on both: no
// descriptor is negative, and on Windows -1 is INVALID_HANDLE_VALUE, which
// CreateFileW returns only when it fails, so no file opened here ever has
// it. (GetCurrentProcess() returns -1 too, as a pseudo-handle, but only
// handles of opened files are ever put in a FileHandle.)
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t value) : value_(value) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : value_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  std::intptr_t get() const { return value_; }
  // Hands the file over to the caller, who closes it.
  std::intptr_t release() {
    const std::intptr_t value = value_;
    value_ = -1;
    return value;
  }

 private:
  std::intptr_t value_ = -1;
};

// Whether `code`, from a failed creation or write of a file, says that the
// storage itself failed (no space left, quota exceeded, an I/O error)
// rather than that the system refused that file's name or place.
bool is_storage_failure(const std::error_code& code);

// A file open for reading. Reads name their offset, so any number of
// threads read one file at once.
class InputFile {
 public:
  // Opens the existing file at `path`; a folder there fails.
  explicit InputFile(const std::filesystem::path& path);

  // The file's size now.
  std::uint64_t size() const;
  // Reads up to `length` bytes from `offset` into `buffer` and returns how
  // many came: fewer than `length` only at the end of the file.
  std::size_t read_up_to(std::uint64_t offset, char* buffer, std::size_t length) const;
  // The path it was opened at, for messages.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  FileHandle handle_;
};

// A file written front to back, or at offsets.
class OutputFile {
 public:
  // Creates the file at `path`, or empties the one that stands there.
  explicit OutputFile(const std::filesystem::path& path);

  // Appends all of `bytes`; a disk that is full, a file-size limit or an I/O
  // error throws.
  void write(std::string_view bytes);
  // Writes `bytes` from `offset` on, over bytes already written (a header
  // whose values are known only once what follows it is written) or beyond
  // the end (the gap reads as zero bytes until it is written); later writes
  // still append at the end. Several threads may write disjoint ranges of
  // one file at once this way.
  void write_at(std::uint64_t offset, std::string_view bytes);
  // Cuts the file to its first `size` bytes; later writes append there.
  void truncate(std::uint64_t size);
  // Closes the file, reporting a failure the system noticed only now. A
  // file left open is closed when the object goes, unreported.
  void close();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;  // for messages
  FileHandle handle_;
};

// An exclusive hold on a folder: while it lives, no other process gets one
// on the same folder, and the system lets it go however the process ends,
// killed too. On Linux it is a lock (flock) on the folder itself, which
// leaves nothing to see; on Windows a hidden file in the folder, open with
// no sharing, that the system deletes when it is closed.
class FolderLock {
 public:
  // Takes the hold on `folder`: nothing when another process has it. A
  // failure of the system (a folder that cannot be opened or locked) throws
  // FileError.
  static std::optional<FolderLock> try_take(const std::filesystem::path& folder);

 private:
  explicit FolderLock(FileHandle handle) : handle_(std::move(handle)) {}

  FileHandle handle_;
};

// While it lives, the calling thread converts multibyte text as UTF-8,
// whatever the process's locale: archive libraries that turn stored names
// into the locale's character set then give every name, not only ASCII ones.
// Other threads and the process-wide locale are left alone.
class Utf8TextScope {
 public:
  Utf8TextScope();
  ~Utf8TextScope();
  Utf8TextScope(const Utf8TextScope&) = delete;
  Utf8TextScope& operator=(const Utf8TextScope&) = delete;

 private:
  void* utf8_locale_ = nullptr;
  void* previous_locale_ = nullptr;
};

// The local calendar time of `when`, or nothing when the system cannot say.
// Safe to call from any number of threads at once, unlike std::localtime,
// whose result lives in one buffer that every caller shares.
std::optional<std::tm> local_time(std::time_t when);

// Processors and the console, for work spread over threads and for status
// lines that only a person watching a console gets to see.

// How many CPUs this process may keep busy: those its affinity mask allows,
// so that a program started with fewer CPUs allowed (taskset, or a Windows
// affinity setting) uses that many, and on Linux no more than its control
// groups' CPU quotas allow, rounded up (cpu_quota.h), as in a container held
// to a share of the machine. At least 1.
std::size_t usable_cpu_count();

// How much memory this process may use: the machine's physical memory, or
// on Linux less where its control groups set a limit (memory_limit.h).
std::uint64_t usable_memory();

// Whether standard output is a console (a terminal window), not a pipe or a
// file.
bool stdout_is_console();

// Gives the system back the memory the heap holds free. On Linux the C
// library keeps a heap per thread, so what a worker allocated and another
// thread freed (a mod's listing, made ahead and taken apart by the walk)
// stays counted for the process while the walk allocates anew; on Windows
// the threads share the process heap and nothing is done. It walks the
// heap: call it now and then, not per allocation.
void release_free_memory();

// How much more address space the process may map when a limit holds it
// (Linux's RLIMIT_AS, as `prlimit --as` sets it): the limit less what is
// mapped now. Nothing where no limit is set, as on Windows.
std::optional<std::uint64_t> address_space_left();

// Readies the process for a run under such a limit, before any thread
// starts. The C library's heap per thread and each thread's stack reserve
// 64 and 8 MiB of address space, which would leave little for the memory in
// use; so the threads share one heap then, and a worker's stack is 2 MiB,
// many times what the decoders and encoders use of it. Does nothing where
// no limit is set.
void init_memory();

}  // namespace platform
