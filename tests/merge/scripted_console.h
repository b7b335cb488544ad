// A console for unit tests: answers prompts from a script of replies and
// records everything written to standard output, the prompts included.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"

struct ScriptedConsole {
  std::deque<std::string> replies;  // end of input once these run out
  std::string out;
  std::string err;
  ScopedConsole scope{ConsoleIo{[this](std::string_view text) { out += text; },
                                [this](std::string_view text) { err += text; },
                                [this]() -> std::optional<std::string> {
                                  if (replies.empty()) return std::nullopt;
                                  std::string reply = replies.front();
                                  replies.pop_front();
                                  return reply;
                                }}};
  explicit ScriptedConsole(std::vector<std::string> script = {}) : replies(script.begin(), script.end()) {}
};
