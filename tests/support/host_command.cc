#include "support/host_command.h"

std::string shell_quoted(const std::string& text) {
  // Inside single quotes only the quote itself is special; it has to leave
  // the quotes, be escaped, and reopen them.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
