#include "common/console.h"

#include <utility>

#include "common/interrupt.h"
#include "common/platform.h"

namespace {

ConsoleIo& current_console() {
  static ConsoleIo io{platform::write_stdout, platform::write_stderr, platform::read_stdin_line};
  return io;
}

}  // namespace

void print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  current_console().write_out(line);
}

std::string prompt_line(std::string_view prompt) {
  throw_if_interrupted();
  current_console().write_out(prompt);
  std::optional<std::string> line = current_console().read_line();
  throw_if_interrupted();
  if (!line) throw EndOfInput();
  return std::move(*line);
}

void print_error(std::string_view text) { current_console().write_err(text); }

ScopedConsole::ScopedConsole(ConsoleIo io) : previous_(std::exchange(current_console(), std::move(io))) {}

ScopedConsole::~ScopedConsole() { current_console() = std::move(previous_); }
