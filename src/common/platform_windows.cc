// The Windows side of the platform interface.
//
// The console speaks UTF-16 (WriteConsoleW / ReadConsoleW), so text shown on
// or typed into a real console keeps every character whatever its code page;
// redirected streams carry the program's UTF-8 bytes as they are. Line ends
// are written as CR LF, as every Windows console program writes them.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <thread>
#include <utility>

#include "common/interrupt.h"
#include "common/path_text.h"
#include "common/platform.h"
#include "common/platform_files.h"

namespace platform {
namespace {

// Set by the console's Ctrl+C handler, which Windows runs on a thread of its
// own, and read by every thread.
std::atomic<bool> interrupt_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Standard input is read by a thread of its own, because neither a console
// read nor a pipe read can be woken by Ctrl+C; the main thread waits for
// either a piece of input or the interrupt.
//
// The program may end while that thread is blocked in a read that nothing
// can wake, and whatever the thread touches must survive every way out.
// So its state is made once and never destroyed (the exit destroys
// statics while the thread may still use them), it reads only when the main
// thread asks for a piece and then waits for that piece (so it is idle
// whenever the program can end), and it reads into a buffer of that state,
// allocating nothing: a thread stopped by the exit while it held the heap's
// lock would leave the exit waiting for that lock for ever.
struct InputReader {
  static constexpr DWORD CAPACITY = 4096;  // bytes

  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool console = false;  // pieces are UTF-16 from a console, else bytes
  bool asked = false;    // the main thread waits for a piece
  bool ready = false;    // the piece asked for has come
  bool ended = false;    // ... and it is the end of input
  DWORD piece_size = 0;  // in bytes or in UTF-16 units
  union {
    char bytes[CAPACITY];
    wchar_t wide[CAPACITY / sizeof(wchar_t)];
  } piece;
};

InputReader& input_reader() {
  static InputReader* const reader = new InputReader;  // never deleted: see above
  return *reader;
}

// Whether the console's last piece ended a line, where Ctrl+Z ends the
// input; only the main thread uses it.
bool console_at_line_start = true;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupt_flag = true;
  InputReader& reader = input_reader();
  { std::lock_guard lock(reader.mutex); }
  reader.changed.notify_all();
  return TRUE;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

std::wstring to_utf16(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                        nullptr);
  return text;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Hands `text` to `write` until all of it is out. Errors end it silently: a
// closed console is no reason to stop the run.
template <typename Char, typename Write>
void write_pieces(std::basic_string_view<Char> text, Write write) {
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    if (!write(text.data() + done, static_cast<DWORD>(text.size() - done), &written) || written == 0) return;
    done += written;
  }
}

void write_all(DWORD which, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(which);
  const std::string bytes = with_crlf(text);
  if (is_console(handle)) {
    const std::wstring wide = to_utf16(bytes);
    write_pieces(std::wstring_view(wide), [handle](const wchar_t* data, DWORD size, DWORD* written) {
      return ::WriteConsoleW(handle, data, size, written, nullptr);
    });
  } else {
    write_pieces(std::string_view(bytes), [handle](const char* data, DWORD size, DWORD* written) {
      return ::WriteFile(handle, data, size, written, nullptr);
    });
  }
}

// One read of console input into `buffer`: the number of UTF-16 units, or
// nothing once the console is gone. A read cut short by Ctrl+C is no end of
// input (the handler reports the interrupt); it gives no units.
std::optional<DWORD> read_console_into(HANDLE handle, wchar_t* buffer, DWORD capacity) {
  DWORD got = 0;
  if (::ReadConsoleW(handle, buffer, capacity, &got, nullptr)) return got;
  if (::GetLastError() == ERROR_OPERATION_ABORTED) return 0;
  return std::nullopt;
}

// One read of a redirected input into `buffer`: the number of bytes, or
// nothing at the end of input.
std::optional<DWORD> read_stream_into(HANDLE handle, char* buffer, DWORD capacity) {
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, capacity, &got, nullptr) || got == 0) return std::nullopt;
  return got;
}

// The reader thread: one read per piece asked for. It never returns, so
// nothing of it is freed while the program may be ending.
[[noreturn]] void read_on_request(InputReader& reader, HANDLE handle) {
  std::unique_lock lock(reader.mutex);
  for (;;) {
    reader.changed.wait(lock, [&] { return reader.asked && !reader.ready; });
    lock.unlock();
    const std::optional<DWORD> got =
        reader.console ? read_console_into(handle, reader.piece.wide, InputReader::CAPACITY / sizeof(wchar_t))
                       : read_stream_into(handle, reader.piece.bytes, InputReader::CAPACITY);
    lock.lock();
    reader.ended = !got;
    reader.piece_size = got.value_or(0);
    reader.ready = true;
    reader.changed.notify_all();
  }
}

// The piece that has come, as UTF-8; nothing at the end of input, which on
// a console is also Ctrl+Z typed at the start of a line.
std::optional<std::string> take_piece(InputReader& reader) {
  reader.ready = false;
  reader.asked = false;
  if (reader.ended) return std::nullopt;
  if (!reader.console) return std::string(reader.piece.bytes, reader.piece_size);
  const std::wstring_view wide(reader.piece.wide, reader.piece_size);
  if (console_at_line_start && !wide.empty() && wide.front() == 0x1A) return std::nullopt;
  if (!wide.empty()) console_at_line_start = wide.back() == L'\n';
  return to_utf8(wide);
}

// Asks the reader thread (started on the first call) for the next piece and
// waits for it or for Ctrl+C. A piece asked for before an interrupt is the
// one the next call waits for.
std::optional<std::string> next_piece() {
  InputReader& reader = input_reader();
  std::unique_lock lock(reader.mutex);
  if (!reader.started) {
    const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
    reader.console = is_console(handle);
    reader.started = true;
    std::thread(read_on_request, std::ref(reader), handle).detach();
  }
  if (!reader.asked) {
    reader.asked = true;
    reader.changed.notify_all();
  }
  for (;;) {
    if (interrupt_flag) throw Interrupted{};
    if (reader.ready) return take_piece(reader);
    reader.changed.wait(lock);
  }
}

// The failure of the call that has just set the last error, naming `path`.
[[noreturn]] void fail_on(const char* what, const std::filesystem::path& path) {
  const DWORD cause = ::GetLastError();
  throw FileError(cause_of_failure(static_cast<int>(cause), path), what, path);
}

HANDLE handle_of(const FileHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// Other programs may read, and even delete, a file the program has open, as
// they may on Linux.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle open_file(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                     const char* what) {
  const HANDLE handle =
      ::CreateFileW(system_path(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail_on(what, path);
  return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

// `path` without an extended-length prefix, as the player knows it.
std::filesystem::path ordinary_path(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

// Windows moves a handle's position on every read or write, but a read that
// names its offset in an OVERLAPPED record reads there, whatever the others do.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

FileHandle::~FileHandle() {
  if (value_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(value_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (value_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(value_));
    value_ = other.release();
  }
  return *this;
}

InputFile::InputFile(const std::filesystem::path& path)
    : path_(path), handle_(open_file(path, GENERIC_READ, SHARE_ALL, OPEN_EXISTING, "cannot open")) {}

std::uint64_t InputFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(handle_), &size)) fail_on("cannot read the size of", path_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t InputFile::read_up_to(std::uint64_t offset, char* buffer, std::size_t length) const {
  std::size_t done = 0;
  while (done < length) {
    OVERLAPPED where = at_offset(offset + done);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), buffer + done, wanted, &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      fail_on("cannot read", path_);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr int DISK_QUOTA_EXCEEDED = 1295;

bool is_storage_failure(const std::error_code& code) {
  if (code.category() != std::system_category()) return false;
  switch (code.value()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case DISK_QUOTA_EXCEEDED:
    case ERROR_IO_DEVICE:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
      return true;
    default:
      return false;
  }
}

OutputFile::OutputFile(const std::filesystem::path& path)
    : path_(path), handle_(open_file(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS,
                                     "cannot create")) {}

void OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data(), wanted, &written, nullptr)) fail_on("cannot write", path_);
    bytes.remove_prefix(written);
  }
}

void OutputFile::write_at(std::uint64_t offset, std::string_view bytes) {
  // A write at an offset moves the position of a synchronous handle, so it
  // is put back to the end, where write() appends.
  while (!bytes.empty()) {
    OVERLAPPED where = at_offset(offset);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(handle_), bytes.data(), wanted, &written, &where)) fail_on("cannot write", path_);
    bytes.remove_prefix(written);
    offset += written;
  }
  if (!::SetFilePointerEx(handle_of(handle_), LARGE_INTEGER{}, nullptr, FILE_END)) fail_on("cannot write", path_);
}

void OutputFile::truncate(std::uint64_t size) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle_of(handle_), position, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_of(handle_))) {
    fail_on("cannot cut short", path_);
  }
}

void OutputFile::close() {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_.release());
  if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle)) fail_on("cannot finish writing", path_);
}

// The hold is this hidden file, open with no sharing, so that a second open
// fails with a sharing violation; Windows deletes it when its one handle
// closes, which the system does for a process however it ends. (An
// exclusive open of the folder itself would fail while Explorer shows it.)
// One left behind by a crash of the system itself is simply taken again.
std::optional<FolderLock> FolderLock::try_take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / L"_run_in_progress.lock";
  const HANDLE handle = ::CreateFileW(system_path(file).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_SHARING_VIOLATION) return std::nullopt;
    fail_on("cannot create the lock file", file);
  }
  return FolderLock(FileHandle(reinterpret_cast<std::intptr_t>(handle)));
}

// Windows always knows its module's file; argv[0] is not needed.
std::filesystem::path executable_dir(const char* /*argv0*/) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("cannot find the program's own file (Windows error " +
                                              std::to_string(::GetLastError()) + ")");
    if (length < buffer.size()) {
      buffer.resize(length);
      // Started through an extended-length path, the program still shows
      // its folders in their ordinary form.
      return ordinary_path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::tm> local_time(std::time_t when) {
  std::tm local{};
  if (::localtime_s(&local, &when) != 0) return std::nullopt;
  return local;
}

void init_console() {
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) {
    throw std::runtime_error("cannot install the Ctrl+C handler (Windows error " + std::to_string(::GetLastError()) +
                             ")");
  }
}

bool interrupt_requested() { return interrupt_flag; }

void write_stdout(std::string_view text) { write_all(STD_OUTPUT_HANDLE, text); }

void write_stderr(std::string_view text) { write_all(STD_ERROR_HANDLE, text); }

std::optional<std::string> read_stdin_piece() { return next_piece(); }

std::string file_name_key(std::string_view utf8_name) {
  // NTFS compares names through its upper-case table; CharUpperBuffW maps
  // the same letters outside a few historic exceptions.
  std::wstring wide = to_utf16(utf8_name);
  if (!wide.empty()) ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return to_utf8(wide);
}

std::optional<std::string> file_name_problem(std::string_view utf8_name) {
  for (const char c : utf8_name) {
    if (c == ':') return "Windows would write a name with ':' into a hidden stream of another file";
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>\"/\\|?*").find(c) != std::string_view::npos) {
      return "Windows allows none of the control characters and < > \" / \\ | ? * in a file name";
    }
  }
  if (!utf8_name.empty() && (utf8_name.back() == '.' || utf8_name.back() == ' ')) {
    return "Windows drops a dot or space at the end of a file name, so the file would get another name";
  }
  return std::nullopt;
}

// Windows builds read archive names as UTF-16 (the wide forms), so there is
// no locale to switch.
Utf8TextScope::Utf8TextScope() = default;
Utf8TextScope::~Utf8TextScope() = default;

std::size_t usable_cpu_count() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  std::size_t count = 0;
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count > 0 ? count : 1;
}

std::uint64_t usable_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

bool stdout_is_console() { return is_console(::GetStdHandle(STD_OUTPUT_HANDLE)); }

void release_free_memory() {}

std::optional<std::uint64_t> address_space_left() { return std::nullopt; }

void init_memory() {}

}  // namespace platform
