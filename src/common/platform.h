// Everything that differs between Linux and Windows: the executable's own
// folder, the console streams and Ctrl+C. platform_linux.cc and
// platform_windows.cc implement it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder that holds the running executable, whatever the current folder.
std::filesystem::path executable_dir();

// Sets up the console for UTF-8 text and turns Ctrl+C into a request that
// interrupt_requested() reports, instead of ending the process.
void init_console();

// True once the user has pressed Ctrl+C.
bool interrupt_requested();

// Writes UTF-8 text to standard output / standard error, unbuffered. On
// Windows every line end goes out as CR LF.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// Reads one line of standard input as UTF-8, without its line terminator;
// nothing at the end of input. Throws Interrupted when Ctrl+C arrives while
// it waits.
std::optional<std::string> read_stdin_line();

// The form of a file name under which the file system tells names apart:
// the name itself on Linux; on Windows, whose folders ignore letter case, its
// upper-case form.
std::string file_name_key(std::string_view utf8_name);

// Why a file created under `utf8_name` would not carry exactly that name on
// this system (a character it forbids or reads otherwise), or nothing.
std::optional<std::string> file_name_problem(std::string_view utf8_name);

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

}  // namespace platform
