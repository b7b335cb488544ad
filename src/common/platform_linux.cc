// The Linux side of the platform interface.
#include <fcntl.h>
#include <locale.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/cpu_quota.h"
#include "common/executable_path.h"
#include "common/interrupt.h"
#include "common/memory_limit.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"

namespace platform {
namespace {

// Set by the signal handler, read by every thread: an atomic, so the
// threads see it without a data race, and lock-free, so the handler may
// touch it.
std::atomic<bool> interrupt_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The handler also writes a byte here, so a wait for input that starts just
// after Ctrl+C still wakes up (the self-pipe trick).
int wake_pipe[2] = {-1, -1};

// The executable's folder from the names it was started under, for a system
// without /proc: the first of them that names a file, its links followed as
// /proc/self/exe follows them. `proc_cause` says why /proc/self/exe failed.
std::filesystem::path folder_from_start_names(std::string_view argv0, const std::error_code& proc_cause) {
  const char* exec_name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  std::string tried;
  const auto candidates = executable_path_candidates(exec_name ? exec_name : "", argv0, current);
  for (const std::filesystem::path& candidate : candidates) {
    const std::filesystem::path real = std::filesystem::canonical(candidate, error);
    if (!error && std::filesystem::is_regular_file(real, error)) return real.parent_path();
    tried += (tried.empty() ? "'" : ", '") + path_text(candidate) + "'";
  }
  throw std::runtime_error("cannot find the program's own folder: '/proc/self/exe' cannot be read (" +
                           proc_cause.message() + "), and no file lies at the names it was started under (" +
                           (tried.empty() ? std::string("none") : tried) + ")");
}

extern "C" void on_interrupt(int) {
  interrupt_flag.store(true);
  const int saved_errno = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], "!", 1);
  errno = saved_errno;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console is no reason to stop the run
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Waits until stdin has input or Ctrl+C arrives; throws Interrupted on the
// latter.
void wait_for_input() {
  for (;;) {
    throw_if_interrupted();
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) >= 0) {
      throw_if_interrupted();
      if (fds[0].revents != 0) return;
    } else if (errno != EINTR) {
      return;  // the read then waits alone (a read that fails ends the input)
    }
  }
}

// The failure of the call that has just set errno, naming `path`.
[[noreturn]] void fail_on(const char* what, const std::filesystem::path& path) {
  const int cause = errno;
  throw FileError(cause_of_failure(cause, path), what, path);
}

FileHandle open_file(const std::filesystem::path& path, int flags, const char* what) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return FileHandle(fd);
    if (errno != EINTR) fail_on(what, path);
  }
}

int fd_of(const FileHandle& handle) { return static_cast<int>(handle.get()); }

// Up to `length` bytes from `offset` of the open file at `path`: fewer only
// at its end.
std::size_t read_at(const FileHandle& file, const std::filesystem::path& path, std::uint64_t offset, char* buffer,
                    std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_of(file), buffer + done, length - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_on("cannot read", path);
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace

FileHandle::~FileHandle() {
  if (value_ >= 0) ::close(static_cast<int>(value_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (value_ >= 0) ::close(static_cast<int>(value_));
    value_ = other.release();
  }
  return *this;
}

InputFile::InputFile(const std::filesystem::path& path) : path_(path), handle_(open_file(path, O_RDONLY, "cannot open")) {
  struct stat info {};
  if (::fstat(fd_of(handle_), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw std::system_error(EISDIR, std::generic_category(), "cannot open '" + path_text(path) + "'");
  }
}

std::uint64_t InputFile::size() const {
  struct stat info {};
  if (::fstat(fd_of(handle_), &info) != 0) fail_on("cannot read the size of", path_);
  return static_cast<std::uint64_t>(info.st_size);
}

std::size_t InputFile::read_up_to(std::uint64_t offset, char* buffer, std::size_t length) const {
  return read_at(handle_, path_, offset, buffer, length);
}

bool is_storage_failure(const std::error_code& code) {
  if (code.category() != std::generic_category() && code.category() != std::system_category()) return false;
  const int cause = code.value();
  return cause == ENOSPC || cause == EDQUOT || cause == EIO;
}

OutputFile::OutputFile(const std::filesystem::path& path)
    : path_(path), handle_(open_file(path, O_WRONLY | O_CREAT | O_TRUNC, "cannot create")) {}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_of(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_on("cannot write", path_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void OutputFile::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_of(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_on("cannot write", path_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
}

void OutputFile::truncate(std::uint64_t size) {
  if (::ftruncate(fd_of(handle_), static_cast<off_t>(size)) != 0) fail_on("cannot cut short", path_);
  if (::lseek(fd_of(handle_), static_cast<off_t>(size), SEEK_SET) < 0) fail_on("cannot cut short", path_);
}

void OutputFile::close() {
  const int fd = static_cast<int>(handle_.release());
  // Linux closes the descriptor even when close() reports an error, so it
  // is never closed twice.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) fail_on("cannot finish writing", path_);
}

// A lock on the folder's own descriptor: the file system keeps nothing of
// it, and the kernel drops it with the descriptor's last close, which
// close-on-exec keeps out of any program started meanwhile.
std::optional<FolderLock> FolderLock::try_take(const std::filesystem::path& folder) {
  FileHandle handle = open_file(folder, O_RDONLY | O_DIRECTORY, "cannot open the folder");
  while (::flock(fd_of(handle), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) fail_on("cannot lock the folder", folder);
  }
  return FolderLock(std::move(handle));
}

std::filesystem::path executable_dir(const char* argv0) {
  std::error_code cause;
  const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", cause);
  if (!cause) return own.parent_path();
  return folder_from_start_names(argv0 ? argv0 : "", cause);
}

std::optional<std::tm> local_time(std::time_t when) {
  // The time zone is read once, before the first conversion, whichever
  // thread asks first; localtime_r itself does not read it again.
  static const bool zone_read = (::tzset(), true);
  (void)zone_read;
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return std::nullopt;
  return local;
}

void init_console() {
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot set up the Ctrl+C handler");
  }
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot install the Ctrl+C handler");
  }
  // A console closed under the program must not kill it halfway through
  // writing a container.
  ::signal(SIGPIPE, SIG_IGN);
}

bool interrupt_requested() { return interrupt_flag.load(); }

void write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text); }

void write_stderr(std::string_view text) { write_all(STDERR_FILENO, text); }

std::optional<std::string> read_stdin_piece() {
  char buffer[4096];
  for (;;) {
    wait_for_input();
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) return std::string(buffer, static_cast<std::size_t>(got));
    // A read that fails ends the input as its end does: no answer can come
    // either way.
    if (got == 0 || errno != EINTR) return std::nullopt;
  }
}

std::string file_name_key(std::string_view utf8_name) { return std::string(utf8_name); }

// Linux file names hold any byte but '/' and NUL, which never reach here.
std::optional<std::string> file_name_problem(std::string_view) { return std::nullopt; }

// Made once and kept for the process's lifetime: loading a locale reads its
// files, far too slow to repeat for every archive member.
static locale_t utf8_ctype_locale() {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8;
}

Utf8TextScope::Utf8TextScope() {
  // Without a UTF-8 locale the conversion simply stays the process's own.
  const locale_t utf8 = utf8_ctype_locale();
  if (utf8 == static_cast<locale_t>(0)) return;
  utf8_locale_ = utf8;
  previous_locale_ = ::uselocale(utf8);
}

Utf8TextScope::~Utf8TextScope() {
  if (utf8_locale_) ::uselocale(static_cast<locale_t>(previous_locale_));
}

namespace {

std::size_t affinity_cpu_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// A small file of the kernel's (its size says nothing: /proc and cgroup
// files show 0), read through; empty when it cannot be. Most of the cgroup
// files asked for are missing on any one system, so a missing one is no
// exception: the first exception a process throws costs milliseconds in
// the static executable, whose unwinder then sorts the frame tables of the
// whole program.
std::string kernel_file(const std::filesystem::path& path) {
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return {};
  std::string text;
  char buffer[4096];
  try {
    for (std::size_t got; (got = read_at(file, path, text.size(), buffer, sizeof buffer)) > 0;) {
      text.append(buffer, got);
    }
  } catch (const FileError&) {
    return {};
  }
  return text;
}

}  // namespace

std::size_t usable_cpu_count() {
  const std::size_t allowed = affinity_cpu_count();
  const std::optional<std::size_t> quota = cgroup_cpu_limit(kernel_file);
  return quota ? std::min(allowed, std::max<std::size_t>(*quota, 1)) : allowed;
}

std::uint64_t usable_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t physical =
      pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) : 0;
  const std::optional<std::uint64_t> limit = cgroup_memory_limit(kernel_file);
  if (physical == 0) return limit.value_or(0);
  return limit ? std::min(physical, *limit) : physical;
}

bool stdout_is_console() { return ::isatty(STDOUT_FILENO) == 1; }

void release_free_memory() { ::malloc_trim(0); }

// A worker's stack under an address-space limit.
constexpr std::size_t LIMITED_STACK_SIZE = 2u << 20;

void init_memory() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  ::mallopt(M_ARENA_MAX, 1);
  pthread_attr_t small_stack;
  if (::pthread_attr_init(&small_stack) != 0) return;
  if (::pthread_attr_setstacksize(&small_stack, LIMITED_STACK_SIZE) == 0) ::pthread_setattr_default_np(&small_stack);
  ::pthread_attr_destroy(&small_stack);
}

// The first figure of /proc/self/statm is the pages mapped; it is read only
// where a limit is set, which no ordinary run has.
std::optional<std::uint64_t> address_space_left() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::string statm = kernel_file("/proc/self/statm");
  if (statm.empty()) return std::nullopt;
  const std::uint64_t mapped = std::strtoull(statm.c_str(), nullptr, 10) * static_cast<std::uint64_t>(::getpagesize());
  return mapped < limit.rlim_cur ? limit.rlim_cur - mapped : 0;
}

}  // namespace platform
