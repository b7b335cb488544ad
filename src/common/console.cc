#include "common/console.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "common/interrupt.h"
#include "common/platform.h"

namespace {

// Standard input read ahead of the current line; only the main thread reads.
std::string pending_input;
bool input_ended = false;

// The next line of standard input: up to an LF, without it and without a CR
// before it; at the end of input, what is left, or nothing.
std::optional<std::string> read_stdin_line() {
  for (;;) {
    if (const std::size_t end = pending_input.find('\n'); end != std::string::npos) {
      std::string line = pending_input.substr(0, end);
      pending_input.erase(0, end + 1);
      if (line.ends_with('\r')) line.pop_back();
      return line;
    }
    const std::optional<std::string> piece = input_ended ? std::nullopt : platform::read_stdin_piece();
    if (!piece) {
      input_ended = true;
      if (pending_input.empty()) return std::nullopt;
      return std::exchange(pending_input, std::string());
    }
    pending_input += *piece;
  }
}

ConsoleIo& current_console() {
  static ConsoleIo io{platform::write_stdout, platform::write_stderr, read_stdin_line,
                      platform::stdout_is_console(), !platform::stdout_is_console()};
  return io;
}

// Lines held back, at most this many bytes of them and for at most this
// long after the first: a system call per line costs more than making the
// line, and a person reading along notices no such delay.
constexpr std::size_t HELD_OUTPUT_MOST = 16 << 10;
constexpr auto HELD_OUTPUT_LONGEST = std::chrono::milliseconds(10);

std::string held_output;
std::chrono::steady_clock::time_point held_since;
std::atomic<std::thread::id> held_by{};  // the thread whose lines are held; none when empty

void hold_line(const std::string& line) {
  const auto now = std::chrono::steady_clock::now();
  if (held_output.empty()) {
    held_since = now;
    held_by = std::this_thread::get_id();
  }
  held_output += line;
  if (held_output.size() >= HELD_OUTPUT_MOST || now - held_since >= HELD_OUTPUT_LONGEST) flush_output();
}

// How many characters the status line shown takes; 0 when none is shown.
std::size_t status_width = 0;

// The text that blanks the status line and puts the cursor where it began.
std::string status_eraser() {
  if (status_width == 0) return "";
  std::string eraser = "\r" + std::string(status_width, ' ') + "\r";
  status_width = 0;
  return eraser;
}

}  // namespace

void print_line(std::string_view text) {
  std::string line = status_eraser();
  line += text;
  line += '\n';
  if (current_console().holds_lines) return hold_line(line);
  current_console().write_out(line);
}

void flush_output() {
  if (held_by.load() != std::this_thread::get_id()) return;
  held_by = std::thread::id{};
  std::string lines = std::exchange(held_output, {});
  current_console().write_out(lines);
}

std::string prompt_line(std::string_view prompt) {
  throw_if_interrupted();
  flush_output();
  current_console().write_out(status_eraser() + std::string(prompt));
  std::optional<std::string> line = current_console().read_line();
  throw_if_interrupted();
  if (!line) throw EndOfInput();
  return std::move(*line);
}

void print_error(std::string_view text) {
  flush_output();
  clear_status();
  current_console().write_err(text);
}

void show_status(std::string_view text) {
  if (!current_console().is_console) return;
  std::string line = "\r" + std::string(text);
  // A shorter text leaves the end of the longer one before it standing.
  if (text.size() < status_width) line += std::string(status_width - text.size(), ' ');
  status_width = std::max(status_width, text.size());
  current_console().write_out(line);
}

void clear_status() {
  const std::string eraser = status_eraser();
  if (!eraser.empty()) current_console().write_out(eraser);
}

// Held lines go to the console they were printed for.
ScopedConsole::ScopedConsole(ConsoleIo io) : previous_((flush_output(), std::exchange(current_console(), std::move(io)))) {}

ScopedConsole::~ScopedConsole() {
  flush_output();
  current_console() = std::move(previous_);
}
