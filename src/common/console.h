// Console messages and prompts. Every message is a whole line on standard
// output; a prompt stays on its line and reads one line of input.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// End of standard input while the program waits for an answer.
struct EndOfInput : std::runtime_error {
  EndOfInput() : std::runtime_error("end of input while waiting for an answer") {}
};

// Writes `text` and a line break to standard output. Where standard output
// is a pipe or a file, lines may be held back and written many at once, as
// a mod of many members prints hundreds of thousands: they go out after a
// few pages or milliseconds, and always before a prompt, an error text or a
// wait for work (flush_output()).
void print_line(std::string_view text);

// Writes out the lines print_line() holds back. Called from any thread: only
// the thread that printed them writes them, and on another one this does
// nothing.
void flush_output();

// Shows `prompt` without a line break and returns the line typed, without its
// terminator. Throws EndOfInput at the end of input.
std::string prompt_line(std::string_view prompt);

// Writes `text` to standard error as it is.
void print_error(std::string_view text);

// A transient status line below the regular lines, for long work (a big
// member being written, say). It is shown only on a console: when standard
// output is a pipe or a file nothing is written, so no transcript ever holds
// it. Every regular line, prompt and error text erases it first.

// Shows `text` (ASCII, shorter than a console line) as the status line,
// replacing the one shown.
void show_status(std::string_view text);

// Erases the status line, if one is shown.
void clear_status();

// Where console text goes and comes from; the platform's streams by default.
struct ConsoleIo {
  std::function<void(std::string_view)> write_out;
  std::function<void(std::string_view)> write_err;
  std::function<std::optional<std::string>()> read_line;
  // Whether write_out reaches a console, where status lines are shown.
  bool is_console = false;
  // Whether print_line() may hold lines back to write many at once.
  bool holds_lines = false;
};

// Replaces the console for its lifetime (tests use it to feed replies and
// collect output).
class ScopedConsole {
 public:
  explicit ScopedConsole(ConsoleIo io);
  ~ScopedConsole();
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  ConsoleIo previous_;
};
